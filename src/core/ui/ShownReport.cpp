/*
 * Timestamps named moments, provided the first call finds reporting switched on.
 */
#include "core/ui/ShownReport.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace ui {

void reportShown(const char* what)
{
    // Even an empty value counts as set.
    static const bool wanted = std::getenv("TOLVANE_REPORT_SHOWN") != nullptr;
    if (!wanted)
        return;
    timespec ts {};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // 2 s and 5 ns print as 2000000005.
    std::fprintf(stderr, "tolvane-shown %s %lld\n", what,
                 (long long)ts.tv_sec * 1000000000LL + ts.tv_nsec);
    std::fflush(stderr);
}

}  // namespace ui
