/* The memory cards' low-level services and their events, as the usual kits
   use them: _card_info on a card just inserted (new), _new_card and the
   dummy write to frame 0x3F that clears the card's flag, _card_info again
   (done), _card_read of the header frame, a frame number the card refuses,
   one the kernel refuses, a bad buffer, slot 2, where no card is, and a
   file opened for asynchronous access. Each
   result and the event that became ready go to the TTY. */
#include "ps1-kernel.h"

#define FRAME 128

static const uint32_t specs[4] = { EVENT_SPEC_CARD_DONE, EVENT_SPEC_CARD_BUSY, EVENT_SPEC_CARD_NEW,
                                   EVENT_SPEC_CARD_ERROR };
static uint32_t hardware[4], software[4];

static void openEvents(uint32_t* events, uint32_t eventClass)
{
    for (int i = 0; i < 4; i++) {
        events[i] = OpenEvent(eventClass, specs[i], EVENT_MODE_READY, 0);
        EnableEvent(events[i]);
    }
}

/* Which card event is ready, as its code; 0 for none, -1 for several. */
static int ready(const uint32_t* events)
{
    int found = 0;
    for (int i = 0; i < 4; i++) {
        if (TestEvent(events[i]))
            found = found ? -1 : (int)specs[i];
    }
    return found;
}

int main(void)
{
    static uint8_t frame[FRAME];
    InitCard(0);
    StartCard();
    _bu_init();
    openEvents(hardware, EVENT_CLASS_CARD_HW);
    openEvents(software, EVENT_CLASS_CARD_SW);

    int started = _card_info(0x00);
    printf("card_events: info %d event %04x\n", started, ready(software));
    started = _card_read(0x00, 0, frame);
    printf("card_events: read on a new card %d event %04x status %02x\n", started, ready(hardware), _card_status(0));
    _new_card();
    memset(frame, 0, FRAME);
    memcpy(frame, "MC", 2);
    frame[127] = 'M' ^ 'C';
    started = _card_write(0x00, 0x3F, frame);
    printf("card_events: clear %d event %04x status %02x\n", started, ready(hardware), _card_wait(0));
    started = _card_info(0x00);
    printf("card_events: info %d event %04x\n", started, ready(software));
    memset(frame, 0, FRAME);
    started = _card_read(0x00, 0, frame);
    printf("card_events: read %d event %04x '%c%c' %02x\n", started, ready(hardware), frame[0], frame[1], frame[127]);
    started = _card_read(0x00, 0x400, frame);
    printf("card_events: read 400 %d event %04x status %02x\n", started, ready(hardware), _card_status(0));
    printf("card_events: read 401 %d event %04x\n", _card_read(0x00, 0x401, frame), ready(hardware));
    printf("card_events: bad buffer %d\n", _card_read(0x00, 1, (void*)0x80000100));
    printf("card_events: bad port %d\n", _card_read(0x20, 1, frame));
    started = _card_write(0x10, 0x40, frame);
    printf("card_events: slot 2 write %d event %04x status %02x\n", started, ready(hardware), _card_status(1));
    started = _card_info(0x10);
    printf("card_events: slot 2 info %d event %04x\n", started, ready(software));
    started = _card_load(0x00);
    printf("card_events: load %d event %04x\n", started, ready(software));
    int fd = open("bu00:BASLUS-00001ASYNC", CARD_CREATE(1) | CARD_ASYNC);
    int done = write(fd, frame, FRAME);
    printf("card_events: async write %d event %04x\n", done, ready(software));
    lseek(fd, 0, 0);
    done = read(fd, frame, FRAME);
    printf("card_events: async read %d event %04x\n", done, ready(software));
    close(fd);
    static uint32_t words[12];
    struct DIRENTRY* aligned = (struct DIRENTRY*)words;
    printf("card_events: firstfile %d, on a misaligned record %d\n", firstfile("bu00:*", aligned) == aligned,
           firstfile("bu00:*", (struct DIRENTRY*)((uint8_t*)words + 2)) != 0);
    printf("card_events: open slot 2 %d\n", open("bu10:BASLUS-00001AAA", CARD_CREATE(1)));
    return 0;
}
