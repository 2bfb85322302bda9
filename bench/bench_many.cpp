// tolvane --apply over a folder of documents, -j 1 and -j N, next to xsltproc: one process per
// document, and one process given every file, on the same files in the same run.
#include "datagen.h"
#include "modes.h"
#include "program.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <cmath>

using namespace bench;

namespace {

// One test folder: the name labels the rows and, without its spaces, names the folder on disk, so
// modeMany and modeManyReport have to see the same names. Renaming a set makes new documents in a
// new folder.
struct Set {
    const char* name;
    int count;
    std::size_t bytes;
};
const Set kSets[] = {{"1000 x 10 KB", 1000, 10 * 1024}, {"100 x 1 MB", 100, 1024 * 1024}};

// The documents of a set, made once: each a little longer than the one before, so that no two
// are alike.
std::vector<std::string> documentsOf(const std::string& root, const Set& set)
{
    // "1000 x 10 KB" becomes the folder 1000x10KB under the data folder.
    const QString folder = QString::fromStdString(root) + u'/'
        + QString::fromLatin1(set.name).remove(u' ');
    QDir().mkpath(folder);
    std::vector<std::string> files;
    for (int i = 0; i < set.count; ++i) {
        const QString path = folder + QStringLiteral("/doc%1.xml").arg(i, 4, 10, QLatin1Char('0'));
        // An existing file is taken as it is, without a look at its size or content. After a
        // change to the generator or to the sizes the folder has to be emptied by hand.
        if (!QFile::exists(path)) {
            QFile f(path);
            // Document 3 of the first set asks for 10240 + 3 * 97 = 10531 bytes.
            const std::string text = generateAuction(set.bytes + std::size_t(i) * 97);
            if (!f.open(QIODevice::WriteOnly) || f.write(text.data(), qint64(text.size())) < 0)
                fail("cannot write " + path.toStdString());
        }
        files.push_back(path.toStdString());
    }
    return files;
}

// Every N from 2 up to the cores, at most 8: the target holds for each of them.
std::vector<int> jobCounts()
{
    // idealThreadCount is held to at least 1. Four cores give 2, 3, 4 and sixteen give 2 to 8; a
    // single core gives an empty list, which leaves only the -j 1 run.
    const int cores = std::max(1, QThread::idealThreadCount());
    std::vector<int> counts;
    for (int n = 2; n <= std::min(cores, 8); ++n)
        counts.push_back(n);
    return counts;
}

// The one-minute load average: the -j N rows depend on the free processors.
double loadAverage()
{
    // The first field of the line is the one-minute average. Where the file cannot be opened the
    // result is NaN rather than 0, which would read as an idle machine.
    QFile f(QStringLiteral("/proc/loadavg"));
    if (!f.open(QIODevice::ReadOnly))
        return std::nan("");
    return f.readLine().split(' ').value(0).toDouble();
}

// Shared by the writer and the report, so that both spell the row's key alike: 4 jobs give
// tolvane_j4_ms.
std::string key(int jobs)
{
    return "tolvane_j" + std::to_string(jobs) + "_ms";
}

}  // namespace

int modeMany(const Args& a)
{
    const int reps = a.num("reps", 3);
    const std::string exe = a.str("exe");
    const std::string xsl = a.str("xsldir") + "/" + a.str("xsl", "report") + ".xsl";
    const std::string out = a.str("out");
    for (const Set& set : kSets) {
        const std::vector<std::string> files = documentsOf(a.str("data"), set);
        const std::string folder = QFileInfo(QString::fromStdString(files.front())).path().toStdString();
        Samples loop, call;
        std::map<int, Samples> tolvane;
        const double loadBefore = loadAverage();
        for (int r = 0; r < reps; ++r) {
            // The whole output folder is deleted at the start of each repetition, so that no run
            // meets the results of an earlier one. out= must therefore name a folder that holds
            // nothing else.
            QDir(QString::fromStdString(out)).removeRecursively();
            QDir().mkpath(QString::fromStdString(out + "/loop"));
            // -j 1 is put in by hand because jobCounts starts at 2 and the report needs it as the
            // base of the speed-ups.
            std::vector<int> runs {1};
            for (int jobs : jobCounts())
                runs.push_back(jobs);
            for (int jobs : runs)
                tolvane[jobs].add(runCommand({exe, "--apply", xsl, folder, "-o",
                                              out + "/j" + std::to_string(jobs), "-j",
                                              std::to_string(jobs)}));
            // xsltproc writes the results of one call one after the other to its output.
            std::vector<std::string> all {"xsltproc", "--nonet", xsl};
            all.insert(all.end(), files.begin(), files.end());
            call.add(runCommand(all));
            // One sample covers the whole loop, with the start of a process for each document and
            // the building of its arguments.
            const auto t0 = Clock::now();
            for (const std::string& f : files)
                runCommand({"xsltproc", "--nonet", "-o",
                            out + "/loop/" + QFileInfo(QString::fromStdString(f)).fileName().toStdString(),
                            xsl, f});
            loop.add(msSince(t0));
        }
        // The size field is 0 in these rows because the set's name already tells the size;
        // modeManyReport looks them up with the same 0.
        for (auto& [jobs, s] : tolvane)
            row("many", set.name, 0, key(jobs), s.median());
        row("many", set.name, 0, "xsltproc_loop_ms", loop.median());
        row("many", set.name, 0, "xsltproc_call_ms", call.median());
        row("many", set.name, 0, "reps", reps);
        row("many", set.name, 0, "load_start", loadBefore);
        row("many", set.name, 0, "load_end", loadAverage());
        progress("many %-12s -j1 %8.0f ms  xsltproc one call %8.0f ms  loop %8.0f ms", set.name,
                 tolvane[1].median(), call.median(), loop.median());
    }
    return 0;
}

// Turns the "many" rows of a result file into a Markdown table, with the limits of 1.10 times one
// xsltproc call and 0.75 of a perfect speed-up.
int modeManyReport(const Args& a)
{
    const auto v = readSection(a.str("in"), "many");
    // A missing row gives NaN, which carries through the divisions. Comparisons with NaN are
    // false, so a ratio without its xsltproc row is printed as MISSED.
    const auto get = [&](const std::string& n, const std::string& k) {
        const auto it = v.find({n, 0, k});
        return it == v.end() ? std::nan("") : it->second;
    };
    std::printf("\n| tolvane --apply over a folder | run | time | vs xsltproc one call | "
                "vs xsltproc per document | speed-up over -j 1 (target) |\n");
    std::printf("|---|---|---|---|---|---|\n");
    for (const Set& set : kSets) {
        const double call = get(set.name, "xsltproc_call_ms");
        const double loop = get(set.name, "xsltproc_loop_ms");
        // Without the -j 1 time there is no base for the other lines, so the set is left out of
        // the table.
        const double one = get(set.name, key(1));
        if (std::isnan(one))
            continue;
        // The verdict uses the unrounded ratio: 1104 ms against 1000 ms shows as 1.10 and is still
        // MISSED.
        std::printf("| %s | -j 1 | %.0f ms | %.2f (≤ 1.10 %s) | %.2f | |\n", set.name, one,
                    one / call, one / call <= 1.10 ? "ok" : "MISSED", one / loop);
        // The counts come from the machine that makes the report; of those, the ones that were not
        // measured are passed over.
        for (int jobs : jobCounts()) {
            const double t = get(set.name, key(jobs));
            if (std::isnan(t))
                continue;
            // With 8000 ms at -j 1 and 2500 ms at -j 4 the speed-up is 3.20, which meets 0.75 * 4
            // = 3.00.
            const double speedup = one / t;
            std::printf("| %s | -j %d | %.0f ms | %.2f | %.2f | %.2f (≥ %.2f %s) |\n", set.name,
                        jobs, t, t / call, t / loop, speedup, 0.75 * jobs,
                        speedup >= 0.75 * jobs ? "ok" : "MISSED");
        }
        std::printf("| %s | xsltproc, one call | %.0f ms | | | |\n", set.name, call);
        std::printf("| %s | xsltproc, a process per document | %.0f ms | | | |\n", set.name, loop);
        std::printf("| %s | load average (1 min) at start / end | %.2f / %.2f | | | |\n", set.name,
                    get(set.name, "load_start"), get(set.name, "load_end"));
    }
    return 0;
}
