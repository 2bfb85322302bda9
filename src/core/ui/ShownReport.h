// For measuring the program from outside: with TOLVANE_REPORT_SHOWN set in the environment,
// each moment that an outside observer waits for (an output shown in the result window) is
// printed on standard error as "tolvane-shown <what> <CLOCK_MONOTONIC ns>". Unset, a report
// costs one test of a flag read once.
#pragma once

namespace ui {

void reportShown(const char* what);

}  // namespace ui
