/* What the card_save guest program and its host test share: the save's
   name and what it holds. */
#ifndef CARD_SAVE_H
#define CARD_SAVE_H

#define CARD_SAVE_NAME "BASLUS-00001VANTREL"
#define CARD_SAVE_TITLE "VANTREL TEST SAVE"
#define CARD_SAVE_TEXT "level 7, 1234 points"
/* The save is one block: the title frame, then frames of (frame index,
   frame index + 1, ...) bytes after the text in frame 1. */
#define CARD_SAVE_FRAMES 64

#endif
