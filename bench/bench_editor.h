// The editing component's own costs at size: fill and first paint, typing and Enter with
// highlighting on, find all, scrolling to the end.
#pragma once

#include "common.h"

int modeEditor(int argc, char** argv, const bench::Args& a);
