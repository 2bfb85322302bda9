// `tolvane_bench again data=D xsldir=S size=N reps=R [sheets=a,b]`: Ctrl+G again after an edit
// of the stylesheet, with the XML pane unchanged, so that the worker's kept document is used.
// Its floor is the engine without the XML parse (stylesheet parse, compile, apply, serialise)
// plus showing the output in a plain widget; the XML parse is timed on its own for its share
// of the whole engine floor.

#include "common.h"
#include "program.h"

#include "core/transform/TransformRunner.h"
#include "core/xml/XmlDocument.h"
#include "frmMainTestAccess.h"
#include "gui/dialogs/QtDialogService.h"
#include "gui/main/Application.h"
#include "gui/main/frmMain.h"
#include "gui/panes/TextPane.h"
#include "gui/result/frmDebug.h"

#include <libxml/parser.h>
#include <libxslt/transform.h>
#include <libxslt/xsltInternals.h>
#include <libxslt/xsltutils.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QThread>

#include <unistd.h>

using namespace bench;

namespace {

constexpr int kParseOptions = XML_PARSE_NOENT | XML_PARSE_DTDATTR | XML_PARSE_NONET;

// Any message box means the run measured something else than it meant to.
class NoMessages : public QtDialogService {
public:
    void information(QObject*, const QString& text, const QString&) override { refuse(text); }
    bool okCancel(QObject*, const QString& text, const QString&) override
    {
        refuse(text);
        return false;
    }
    void warning(QObject*, const QString& text, const QString&) override { refuse(text); }

private:
    [[noreturn]] static void refuse(const QString& text)
    {
        fail("the program showed a message: " + text.toStdString());
    }
};

void processAll()
{
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

// Until no thread but this one has been running for a few polls: the worker frees a run's
// objects after handing its output over.
void awaitQuietThreads()
{
    const QString self = QString::number(gettid());
    const auto busy = [&self] {
        const QDir tasks(QStringLiteral("/proc/self/task"));
        for (const QString& tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            QFile stat(tasks.filePath(tid + QStringLiteral("/stat")));
            if (tid == self || !stat.open(QIODevice::ReadOnly))
                continue;
            const QByteArray line = stat.readAll();
            const qsizetype at = line.lastIndexOf(')') + 2;
            if (at > 1 && at < line.size() && (line[at] == 'R' || line[at] == 'D'))
                return true;
        }
        return false;
    };
    const auto t0 = Clock::now();
    for (int quiet = 0; quiet < 3 && msSince(t0) < 10000; QThread::msleep(2))
        quiet = busy() ? 0 : quiet + 1;
}

__attribute__((noinline)) double parseFloor(const std::string& xml)
{
    const auto t0 = Clock::now();
    xmlDocPtr doc = xmlReadMemory(xml.data(), int(xml.size()), nullptr, "UTF-8", kParseOptions);
    const double ms = msSince(t0);
    if (!doc)
        fail("the engine floor could not parse the document");
    xmlFreeDoc(doc);
    return ms;
}

// The stylesheet parsed, compiled, applied to the parsed document and the output serialised,
// everything but the document and the output freed inside the timing.
__attribute__((noinline)) double withoutParseFloor(xmlDocPtr doc, const std::string& xsl,
                                                   std::string& out)
{
    const auto t0 = Clock::now();
    xmlDocPtr styleDoc =
        xmlReadMemory(xsl.data(), int(xsl.size()), nullptr, "UTF-8", kParseOptions);
    xsltStylesheetPtr style = styleDoc ? xsltParseStylesheetDoc(styleDoc) : nullptr;
    if (!style)
        fail("the engine floor could not compile the stylesheet");
    xmlDocPtr result = xsltApplyStylesheet(style, doc, nullptr);
    if (!result)
        fail("the engine floor's transformation failed");
    xmlChar* text = nullptr;
    int size = 0;
    if (xsltSaveResultToString(&text, &size, result, style) < 0)
        fail("the engine floor could not serialise");
    xmlFreeDoc(result);
    xsltFreeStylesheet(style);
    const double ms = msSince(t0);
    out.assign(text ? reinterpret_cast<const char*>(text) : "", std::size_t(size));
    xmlFree(text);
    return ms;
}


}  // namespace

int modeAgain(int argc, char** argv, const Args& a)
{
    const int mb = a.num("size", 1);
    const int reps = a.num("reps", 5);
    const std::string only = a.str("sheets", "identity,report,grouping,recursive,summary");
    QApplication app(argc, argv);
    setUpApplication(app);
    NoMessages dialogs;
    setDialogService(&dialogs);
    frmMain w(QCoreApplication::applicationDirPath());
    if (!w.initialize())
        fail("the keyword dictionary was not found beside the benchmark");
    w.show();
    processAll();

    const std::string xml = readAll(dataFile(a.str("data"), mb));
    controls(w).txtXML->setText(QString::fromUtf8(xml.data(), qsizetype(xml.size())));
    xmlDocPtr doc = xmlReadMemory(xml.data(), int(xml.size()), nullptr, "UTF-8", kParseOptions);
    if (!doc)
        fail("the engine floor could not parse the document");

    std::stringstream names(only);
    for (std::string name; std::getline(names, name, ',');) {
        const std::string xsl = readAll(a.str("xsldir") + "/" + name + ".xsl");
        const QString xslText = QString::fromUtf8(xsl.data(), qsizetype(xsl.size()));
        controls(w).txtXSL->setText(xslText);
        processAll();
        w.mnuTranslate_Click();  // the first run, which parses and keeps the document
        processAll();
        const TextPane* out = w.resultWindow()->txtResult;
        Samples product, rest, widget, parse;
        std::string floorOut;
        for (int r = 0; r < reps; ++r) {
            // The edit: one more comment at the stylesheet's end.
            controls(w).txtXSL->setText(xslText + QStringLiteral("<!-- %1 -->").arg(r));
            w.resultWindow()->txtResult->setTextWithoutUndo(QString());
            processAll();
            awaitQuietThreads();
            const quint64 parses = transform::sourceParses();
            const auto t0 = Clock::now();
            w.mnuTranslate_Click();
            while (out->isFilling())
                QCoreApplication::processEvents(QEventLoop::AllEvents);
            processAll();
            product.add(msSince(t0));
            if (transform::sourceParses() != parses)
                fail("Ctrl+G after a stylesheet edit parsed the document again");
            awaitQuietThreads();
            rest.add(withoutParseFloor(doc, xsl, floorOut));
            widget.add(widgetFloor(QString::fromUtf8(floorOut.data(), qsizetype(floorOut.size())),
                                 out));
            parse.add(parseFloor(xml));
        }
        row("again", name, mb, "reps", reps);
        row("again", name, mb, "product_ms", product.median());
        row("again", name, mb, "rest_ms", rest.median());
        row("again", name, mb, "widget_ms", widget.median());
        row("again", name, mb, "parse_ms", parse.median());
        row("again", name, mb, "pair_ratio", medianPairRatio(product, rest, widget));
        row("again", name, mb, "kept_mib", double(transform::keptSourceBytes()) / (1 << 20));
        progress("again %d MB %-9s product %8.1f  engine without parse %8.1f  widget %8.1f  "
                 "parse %8.1f ms",
                 mb, name.c_str(), product.median(), rest.median(), widget.median(),
                 parse.median());
    }
    std::_Exit(0);  // tearing down 100s of MB of text tells nothing
}
