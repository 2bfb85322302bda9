// tolvane --apply as a whole process, next to xsltproc on the same files, interleaved run by run.
#include "modes.h"
#include "program.h"

#include <cmath>
#include <tuple>

using namespace bench;

// Runs the two programs back to back in each repetition, so that a ratio compares neighbours in
// time. The ratio row is the median of those quotients, not the quotient of the medians: pairs of
// 10/20, 30/25 and 20/10 ms give 0.5, 1.2 and 2.0, hence 1.2, though both medians are 20 ms.
int modeCli(const Args& a)
{
    const int mb = a.num("size", 1);
    const int reps = a.num("reps", 3);
    const std::string exe = a.str("exe");
    const std::string xmlPath = dataFile(a.str("data"), mb);
    for (const char* name : kStylesheets) {
        const std::string xslPath = a.str("xsldir") + "/" + name + ".xsl";
        Samples tolvane, xsltproc, ratios;
        for (int r = 0; r < reps; ++r) {
            const double t = runCommand({exe, "--apply", xslPath, xmlPath});
            const double x = runCommand({"xsltproc", "--nonet", xslPath, xmlPath});
            tolvane.add(t);
            xsltproc.add(x);
            ratios.add(t / x);
        }
        row("cli", name, mb, "tolvane_ms", tolvane.median());
        row("cli", name, mb, "xsltproc_ms", xsltproc.median());
        row("cli", name, mb, "ratio", ratios.median());
        row("cli", name, mb, "reps", reps);
        progress("cli %d MB %-9s tolvane --apply %8.1f  xsltproc %8.1f ms  ratio %.2f", mb, name,
                 tolvane.median(), xsltproc.median(), ratios.median());
    }
    return 0;
}

int modeCliReport(const Args& a)
{
    const auto v = readSection(a.str("in"), "cli");
    // A row that was not measured comes back as NaN, so the lookup needs no separate flag.
    const auto get = [&](const std::string& n, int mb, const char* k) {
        const auto it = v.find({n, mb, k});
        return it == v.end() ? std::nan("") : it->second;
    };
    std::printf("\n| tolvane --apply (whole process) | MB | tolvane | xsltproc | ratio (≤ 1) |\n");
    std::printf("|---|---|---|---|---|\n");
    for (const char* n : kStylesheets) {
        for (int mb : {1, 10, 50}) {
            // The ratio stands for the whole row: sizes without one get no table line.
            const double ratio = get(n, mb, "ratio");
            if (std::isnan(ratio))
                continue;
            // The verdict uses the unrounded ratio, so 1.004 prints as 1.00 with MISSED.
            std::printf("| %s | %d | %.0f ms | %.0f ms | %.2f %s |\n", n, mb,
                        get(n, mb, "tolvane_ms"), get(n, mb, "xsltproc_ms"), ratio,
                        ratio <= 1 ? "ok" : "MISSED");
        }
    }
    return 0;
}
