// Ctrl+G, against the engine and a plain widget, and xsltproc for the reader.
#include "frmMainTestAccess.h"
#include "modes.h"
#include "program.h"

#include "core/transform/TransformRunner.h"
#include "gui/panes/TextPane.h"
#include "gui/result/LongLineView.h"
#include "gui/result/frmDebug.h"

#include <QTextDocument>

using namespace bench;

namespace {

// What the result window shows: an output with a very long line goes to the long-line view,
// which holds the engine's bytes as they are.
QString shownOutput(const frmDebug* d)
{
    return d->isLongLineViewShown() ? QString::fromUtf8(d->longLineView()->utf8())
                                    : paneText(d->txtResult);
}

double shownChars(const frmDebug* d)
{
    return d->isLongLineViewShown() ? double(d->longLineView()->text().size())
                                    : paneChars(d->txtResult);
}

}  // namespace

// Ctrl+G from the panes' texts to the output shown in the result window, for each stylesheet.
int modeCtrlG(int argc, char** argv, const Args& a)
{
    const int mb = a.num("size", 1);
    const int reps = a.num("reps", 5);
    const int xsltprocReps = a.num("xsltproc_reps", 3);
    const std::string xmlPath = dataFile(a.str("data"), mb);
    Program p(argc, argv);
    const std::string xml = readAll(xmlPath);
    controls(*p.w).txtXML->setText(QString::fromUtf8(xml.data(), qsizetype(xml.size())));
    settle();

    // sheets=a,b: those stylesheets of xsldir (the one-line ones too), else the usual five.
    std::vector<std::string> names(std::begin(kStylesheets), std::end(kStylesheets));
    if (const std::string only = a.str("sheets", ""); !only.empty()) {
        names.clear();
        std::istringstream list(only);
        for (std::string n; std::getline(list, n, ',');)
            names.push_back(n);
    }
    const std::string side = a.str("only", "");  // diagnostics: "product" or "floors" alone
    for (const std::string& sheet : names) {
        const char* name = sheet.c_str();
        const std::string xslPath = a.str("xsldir") + "/" + name + ".xsl";
        const std::string xsl = readAll(xslPath);
        controls(*p.w).txtXSL->setText(QString::fromUtf8(xsl.data(), qsizetype(xsl.size())));
        settle();
        Samples product, firstShown, engine, widget, xsltproc;
        XmlBuffer engineOut;
        // Odd repetitions run the floors first: whichever runs second finds the heap the other
        // left, and each side gets that half of the time.
        for (int r = 0; r < reps; ++r) {
            const auto runProduct = [&] {
                // The result window starts empty, as before the first Ctrl+G or after other
                // output: the whole output is shown anew, nothing kept from the repetition
                // before.
                const CtrlGTimes t = timeFirstCtrlG(p.w.get());
                firstShown.add(t.shown);
                product.add(t.filled);
                p.checkNoMessage("Ctrl+G");
            };
            const auto runFloors = [&] {
                const auto t0 = Clock::now();
                engineTransform(xml, xsl, engineOut);
                engine.add(msSince(t0));
                const QString shown = QString::fromUtf8(
                    reinterpret_cast<const char*>(engineOut.data), engineOut.size);
                widget.add(widgetFloor(shown, g_main->resultWindow()->txtResult));
                return shown;
            };
            if (side == "product") {
                runProduct();
            } else if (side == "floors") {
                if (r == 0)
                    runProduct();  // the result window, for its size
                runFloors();
            } else if (r % 2 == 0) {
                runProduct();
                const QString shown = runFloors();
                if (r == 0 && shownOutput(g_main->resultWindow()) != shown)
                    fail(std::string("Ctrl+G output differs from the engine's for ") + name);
            } else {
                runFloors();
                runProduct();
            }
        }
        for (int r = 0; r < xsltprocReps; ++r)
            xsltproc.add(runCommand({"xsltproc", "--nonet", xslPath, xmlPath}));

        row("ctrlg", name, mb, "reps", reps);
        row("ctrlg", name, mb, "product_ms", product.median());
        row("ctrlg", name, mb, "engine_ms", engine.median());
        row("ctrlg", name, mb, "widget_ms", widget.median());
        row("ctrlg", name, mb, "shown_ms", firstShown.median());
        if (side.empty())
            row("ctrlg", name, mb, "pair_ratio", medianPairRatio(product, engine, widget));
        row("ctrlg", name, mb, "output_chars", shownChars(g_main->resultWindow()));
        if (xsltprocReps > 0) {
            row("ctrlg", name, mb, "xsltproc_ms", xsltproc.median());
            row("ctrlg", name, mb, "xsltproc_reps", xsltprocReps);
        }
        progress("ctrlg %d MB %-9s product %8.1f  engine %8.1f  widget %8.1f  xsltproc %8.1f ms",
                 mb, name, product.median(), engine.median(), widget.median(), xsltproc.median());
    }
    std::_Exit(0);  // tearing down 100s of MB of text tells nothing
}
