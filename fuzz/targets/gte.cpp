// The geometry coprocessor: any register contents and any command words,
// in either arithmetic (bit 31 of a command's input picks --accurate).
// Every result must come from defined arithmetic (the sanitizers watch).
#include "app/settings.h"
#include "fuzz_machine.h"
#include "gte/api.h"

FUZZ_TARGET(gte)
{
    FuzzInput input(data, size);
    FuzzMachine machine;
    for (uint32_t reg = 0; reg < 32; reg++) {
        gteWriteCtrl(reg, 0);
        gteWriteData(reg, 0);
    }
    bool savedAccurate = settings.accurate;
    while (!input.empty()) {
        uint8_t action = input.u8();
        uint32_t reg = action & 31;
        switch (action >> 5) {
        case 0:
            gteWriteCtrl(reg, input.u32());
            break;
        case 1:
            gteWriteData(reg, input.u32());
            break;
        case 2:
            gteReadCtrl(reg);
            break;
        case 3:
            gteReadData(reg);
            break;
        default: {
            uint32_t word = input.u32();
            settings.accurate = (word >> 31) != 0;
            gteCommand(0x4A000000 | (word & 0x01FFFFFF));
            break;
        }
        }
    }
    settings.accurate = savedAccurate;
}
