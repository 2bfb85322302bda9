// Real material from Debian: DocBook's html/docbook.xsl on the Gnumeric manual (gnumeric-doc's
// gnumeric.xml, assembled from about 70 files by entities, its DTD through the system
// catalog). tolvane --apply next to xsltproc, interleaved run by run, each into a folder of its
// own (the stylesheet writes ld-*.html files beside its output); and Ctrl+G on it from the key
// to the result shown.
#include "modes.h"
#include "program.h"

#include "gui/panes/TextPane.h"
#include "gui/result/frmDebug.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cmath>

using namespace bench;

namespace {

const char* const kDefaultXsl = "/usr/share/xml/docbook/stylesheet/docbook-xsl/html/docbook.xsl";
const char* const kDefaultXml = "/usr/share/help/C/gnumeric/gnumeric.xml";

bool present(const std::string& xsl, const std::string& xml)
{
    if (QFileInfo::exists(QString::fromStdString(xsl)) && QFileInfo::exists(QString::fromStdString(xml)))
        return true;
    progress("docbook: %s or %s missing (apt-get install docbook-xsl docbook-xml gnumeric-doc); "
             "skipped", xsl.c_str(), xml.c_str());
    return false;
}

}  // namespace

int modeDocBook(const Args& a)
{
    const int reps = a.num("reps", 5);
    const std::string exe = a.str("exe");
    const std::string xsl = a.str("xsl", kDefaultXsl);
    const std::string xml = a.str("xml", kDefaultXml);
    if (!present(xsl, xml))
        return 0;
    QTemporaryDir folder;
    const std::string ours = folder.filePath(QStringLiteral("tolvane/index.html")).toStdString();
    const std::string theirs = folder.filePath(QStringLiteral("xsltproc/index.html")).toStdString();
    QDir(folder.path()).mkpath(QStringLiteral("tolvane"));
    QDir(folder.path()).mkpath(QStringLiteral("xsltproc"));
    Samples tolvane, xsltproc, ratios;
    for (int r = 0; r < reps; ++r) {
        // Odd runs put xsltproc first: whichever runs second finds the files in the cache.
        double t = 0, x = 0;
        if (r % 2 == 0) {
            t = runCommand({exe, "--apply", xsl, xml, "-o", ours});
            x = runCommand({"xsltproc", "--nonet", "-o", theirs, xsl, xml});
        } else {
            x = runCommand({"xsltproc", "--nonet", "-o", theirs, xsl, xml});
            t = runCommand({exe, "--apply", xsl, xml, "-o", ours});
        }
        tolvane.add(t);
        xsltproc.add(x);
        ratios.add(t / x);
    }
    if (readAll(ours) != readAll(theirs))
        fail("tolvane --apply wrote other bytes than xsltproc for the Gnumeric manual");
    const qsizetype chunks = QDir(folder.filePath(QStringLiteral("tolvane"))).entryList(QDir::Files).size();
    row("docbook", "apply", 0, "tolvane_ms", tolvane.median());
    row("docbook", "apply", 0, "xsltproc_ms", xsltproc.median());
    row("docbook", "apply", 0, "ratio", ratios.median());
    row("docbook", "apply", 0, "reps", reps);
    row("docbook", "apply", 0, "files", double(chunks));
    progress("docbook --apply %8.1f  xsltproc %8.1f ms  ratio %.3f  (%lld files, same bytes)",
             tolvane.median(), xsltproc.median(), ratios.median(), static_cast<long long>(chunks));
    return 0;
}

int modeDocBookCtrlG(int argc, char** argv, const Args& a)
{
    const int reps = a.num("reps", 5);
    const std::string xsl = a.str("xsl", kDefaultXsl);
    const std::string xml = a.str("xml", kDefaultXml);
    if (!present(xsl, xml))
        return 0;
    Program p(argc, argv);
    // Opened as the user opens them: the pane holds the manual's text with its entity
    // references, the stylesheet pane DocBook's module with its file's folder for its imports.
    p.w->openFiles({QString::fromStdString(xml), QString::fromStdString(xsl)});
    settle();
    p.checkNoMessage("opening the manual");
    Samples shown, filled;
    for (int r = 0; r < reps; ++r) {
        const CtrlGTimes t = timeFirstCtrlG(p.w.get());
        shown.add(t.shown);
        filled.add(t.filled);
        p.checkNoMessage("Ctrl+G on the Gnumeric manual");
    }
    frmDebug* d = g_main->existingResultWindow();
    if (!d || paneChars(d->txtResult) < 1000000)
        fail("Ctrl+G on the Gnumeric manual showed no output");
    row("docbook", "ctrlg", 0, "shown_ms", shown.median());
    row("docbook", "ctrlg", 0, "product_ms", filled.median());
    row("docbook", "ctrlg", 0, "reps", reps);
    progress("docbook Ctrl+G: first shown %8.1f ms, filled in %8.1f ms", shown.median(),
             filled.median());
    std::_Exit(0);
}

int modeDocBookReport(const Args& a)
{
    const auto v = readSection(a.str("in"), "docbook");
    const auto get = [&](const std::string& n, const char* k) {
        const auto it = v.find({n, 0, k});
        return it == v.end() ? std::nan("") : it->second;
    };
    const double ratio = get("apply", "ratio");
    if (std::isnan(ratio))
        return 0;
    std::printf("\n| DocBook html/docbook.xsl on gnumeric.xml | tolvane | xsltproc | ratio (≤ 1.05) |\n");
    std::printf("|---|---|---|---|\n");
    std::printf("| --apply (whole process, same bytes) | %.0f ms | %.0f ms | %.3f %s |\n",
                get("apply", "tolvane_ms"), get("apply", "xsltproc_ms"), ratio,
                ratio <= 1.05 ? "ok" : "MISSED");
    const double product = get("ctrlg", "product_ms");
    if (!std::isnan(product))
        std::printf("| Ctrl+G, key to result shown (first lines / filled in) | %.0f / %.0f ms | | |\n",
                    get("ctrlg", "shown_ms"), product);
    return 0;
}
