/* Saves progress to the memory card in slot 1 through "bu00:" as programs
   built with the usual kits do (InitCard, StartCard, _bu_init, open with the
   create flag, write whole frames, close), or, when the save is already
   there, loads it back and checks every byte: the first run saves, a later
   one loads. What happened goes to the TTY; the exit value is 0 when the
   save or the load was whole. */
#include "ps1-kernel.h"
#include "card_save.h"

#define FRAME 128

static uint8_t frames[CARD_SAVE_FRAMES][FRAME];

static void fillSave(void)
{
    memset(frames, 0, sizeof frames);
    frames[0][0] = 'S';
    frames[0][1] = 'C';
    frames[0][2] = 0x11;
    frames[0][3] = 1;
    memcpy(frames[0] + 4, CARD_SAVE_TITLE, sizeof CARD_SAVE_TITLE - 1);
    for (int f = 1; f < CARD_SAVE_FRAMES; f++)
        for (int i = 0; i < FRAME; i++)
            frames[f][i] = (uint8_t)(f + i);
    memcpy(frames[1], CARD_SAVE_TEXT, sizeof CARD_SAVE_TEXT);
}

static int load(int fd)
{
    static uint8_t back[CARD_SAVE_FRAMES][FRAME];
    int got = read(fd, back, sizeof back);
    int end = read(fd, back, FRAME);
    close(fd);
    int same = got == (int)sizeof back && memcmp(back, frames, sizeof back) == 0;
    printf("card_save: loaded %d bytes, end %d, '%s', %s\n", got, end, (char*)back[1], same ? "intact" : "DIFFERENT");
    return same && end == 0 ? 0 : 3;
}

static int save(void)
{
    int fd = open("bu00:" CARD_SAVE_NAME, CARD_CREATE(1));
    if (fd < 0) {
        printf("card_save: cannot create the save\n");
        return 4;
    }
    int written = write(fd, frames, sizeof frames);
    int past = write(fd, frames, FRAME);
    close(fd);
    printf("card_save: saved %d bytes, past the end %d\n", written, past);
    return written == (int)sizeof frames ? 0 : 5;
}

int main(void)
{
    InitCard(0);
    StartCard();
    _bu_init();
    fillSave();
    int fd = open("bu00:" CARD_SAVE_NAME, 1);
    return fd >= 0 ? load(fd) : save();
}
