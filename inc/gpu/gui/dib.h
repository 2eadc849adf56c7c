#pragma once

#include "gen/log.h"

// The display surface's side of the window: set up after gpuInit, closed
// before gpuTerm.
extern LogChannel logDrawDib;

int dibInit();
int dibTerm();
