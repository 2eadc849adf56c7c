#pragma once

// The work of every vertical blank, as a list of steps that their modules
// register when they are created (and take back when destroyed). The root
// counters run the list at the start of each blank, in slot order.

enum FieldStepSlot : int {
    FIELD_GPU,       // the GPU's field end
    FIELD_INTERRUPT, // the vertical-blank interrupt
    FIELD_PAUSE,     // a pause or a single-field step holds the machine here
    FIELD_KEYBOARD,  // Escape typed in the terminal ends the run
    FIELD_PADS,      // the pads read the host's keys and controllers
    FIELD_SOUND,     // the sound queue's level
    FIELD_STEPS,
};

using FieldStep = void (*)();

// The step of a slot; none empties it.
void fieldStepSet(FieldStepSlot slot, FieldStep step);
void fieldStepsRun();
