/* Writes the frames of blocks 1-15 of the card in slot 1 over and over, one
   generation after another, until it is stopped: each frame holds its
   number, the generation and bytes that follow from both, so that a card
   file can be told to hold whole frames of one generation or the next. */
#include "ps1-kernel.h"

#define FRAME 128
#define FIRST 64
#define FRAMES 1024

int main(void)
{
    static uint8_t frame[FRAME];
    InitCard(0);
    StartCard();
    for (uint32_t generation = 1;; generation++) {
        for (uint32_t f = FIRST; f < FRAMES; f++) {
            for (int i = 0; i < FRAME; i++)
                frame[i] = (uint8_t)(f * 3 + generation * 7 + i);
            memcpy(frame, &f, 4);
            memcpy(frame + 4, &generation, 4);
            _new_card();
            _card_write(0x00, f, frame);
            if (_card_status(0) != CARD_STATUS_READY) {
                printf("card_stream: frame %d failed\n", (int)f);
                return 1;
            }
        }
        printf("card_stream: generation %d\n", (int)generation);
    }
}
