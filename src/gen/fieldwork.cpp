// The vertical blank's list of steps (see gen/fieldwork.h).
#include "gen/fieldwork.h"

namespace {

FieldStep steps[FIELD_STEPS];

}

void fieldStepSet(FieldStepSlot slot, FieldStep step) { steps[slot] = step; }

void fieldStepsRun()
{
    for (FieldStep step : steps)
        if (step)
            step();
}
