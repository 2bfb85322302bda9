// The XPath panel on a big document: a first expression (the text parsed) and a second one (on
// the document the worker kept), against the engine parsing and evaluating the same in-process.
#include "frmMainTestAccess.h"
#include "modes.h"
#include "program.h"

#include "core/transform/TransformRunner.h"
#include "gui/main/XPathDock.h"
#include "gui/panes/TextPane.h"

#include <libxml/parser.h>
#include <libxml/xpath.h>

#include <QLabel>
#include <QLineEdit>

using namespace bench;

namespace {

const char* const kFirst = "//item[@id='x']";
const char* const kSecond = "count(//*)";

// The time covers making and freeing the XPath context and the result as well as the evaluation.
// The document stays the caller's and can be used again.
double evaluateOnly(xmlDocPtr doc, const char* expr)
{
    const auto t0 = Clock::now();
    xmlXPathContextPtr ctxt = xmlXPathNewContext(doc);
    xmlXPathObjectPtr r = xmlXPathEval(BAD_CAST expr, ctxt);
    if (!r)
        fail(std::string("the engine could not evaluate ") + expr);
    xmlXPathFreeObject(r);
    xmlXPathFreeContext(ctxt);
    return msSince(t0);
}

}  // namespace

int modeXPath(int argc, char** argv, const Args& a)
{
    const int mb = a.num("size", 50);
    const int reps = a.num("reps", 3);
    const std::string path = dataFile(a.str("data"), mb);
    Program p(argc, argv);
    frmMain& w = *p.w;
    controls(w).txtXML->setText(readText(path));
    settle();
    const std::string bytes = readAll(path);
    Samples first, second, engineFirst, engineSecond, engineParse;
    // The text is set before the clock starts and background work is awaited after it stops, so
    // neither counts. The result label is read straight after evaluate(), which must therefore
    // have filled it by then. A failure shows only as a label starting with the Japanese word for
    // error; if that wording changes, failed runs would be taken as timings.
    const auto runProduct = [&](const char* expr, Samples& into) {
        controls(w).dockXPath->expression()->setText(QString::fromLatin1(expr));
        const auto t0 = Clock::now();
        controls(w).dockXPath->evaluate();
        into.add(msSince(t0));
        if (controls(w).dockXPath->result()->text().startsWith(u"エラー"))
            fail("the panel failed: " + controls(w).dockXPath->result()->text().toStdString());
        awaitBackground();
    };
    qsizetype keptBytes = 0;
    for (int r = 0; r < reps; ++r) {
        // The first expression on this text: nothing kept from the repetition before.
        transform::forgetKeptSource();
        awaitBackground();
        runProduct(kFirst, first);
        keptBytes = transform::keptSourceBytes();
        // Without a kept document the second expression would have to parse the text again, and
        // its time would no longer stand for evaluation alone.
        if (keptBytes == 0)
            fail("the worker kept no document after the first expression");
        runProduct(kSecond, second);
        // The floor: one parse, then both expressions on that document.
        const auto t0 = Clock::now();
        xmlDocPtr doc = xmlReadMemory(bytes.data(), int(bytes.size()), nullptr, nullptr,
                                      XML_PARSE_NOENT | XML_PARSE_DTDATTR | XML_PARSE_NONET);
        if (!doc)
            fail("the engine could not parse " + path);
        engineParse.add(msSince(t0));
        // The panel's first time includes parsing, so this repetition's parse, just added above,
        // is counted in: a parse of 400 ms and an evaluation of 30 ms give 430. The second
        // expression gets its evaluation only.
        engineFirst.add(engineParse.values.back() + evaluateOnly(doc, kFirst));
        engineSecond.add(evaluateOnly(doc, kSecond));
        xmlFreeDoc(doc);
    }
    row("xpath", "first", mb, "reps", reps);
    row("xpath", "first", mb, "product_ms", first.median());
    row("xpath", "first", mb, "engine_ms", engineFirst.median());
    row("xpath", "second", mb, "product_ms", second.median());
    row("xpath", "second", mb, "engine_ms", engineSecond.median());
    row("xpath", "parse", mb, "engine_ms", engineParse.median());
    // From the last repetition, in units of 2^20 bytes: 157286400 bytes give 150.
    row("xpath", "first", mb, "kept_mib", double(keptBytes) / (1 << 20));
    progress("xpath %d MB first %.1f (engine parse+eval %.1f), second %.1f (engine eval %.1f) ms",
             mb, first.median(), engineFirst.median(), second.median(), engineSecond.median());
    // Skips the window's teardown; the rows were flushed as they were written.
    std::_Exit(0);
}
