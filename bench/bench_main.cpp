// The benchmark driver. Every benchmark runs the program's own code paths offscreen, and its
// floor side by side in the same process, interleaved repetition by repetition so that both see
// the same machine state. Rows go to stdout (see common.h); `report` turns them into the table.
//
//   tolvane_bench gen dir=D
//   tolvane_bench ctrlg data=D xsldir=S size=N reps=R xsltproc_reps=R [sheets=a,b]
//   tolvane_bench edit data=D xsldir=S size=N reps=R tabreps=R
//   tolvane_bench open data=D size=N reps=R
//   tolvane_bench mem data=D xsldir=S size=N xsl=NAME
//   tolvane_bench memwidget data=D xsldir=S size=N xsl=NAME
//   tolvane_bench startup exe=PATH probe=PATH runs=R
//   tolvane_bench report in=FILE
//   tolvane_bench phases data=D xsldir=S size=N xsl=NAME reps=R   (diagnostics)

#include "common.h"
#include "datagen.h"

#include "core/text/EditingAids.h"
#include "core/transform/TransformRunner.h"
#include "core/xml/XmlDocument.h"
#include "gui/dialogs/QtDialogService.h"
#include "gui/main/Application.h"
#include "gui/main/frmMain.h"
#include "gui/panes/TextPane.h"
#include "gui/result/frmDebug.h"

#include <libxml/parser.h>
#include <libxml/xmlsave.h>
#include <libxslt/transform.h>
#include <libxslt/xsltInternals.h>
#include <libxslt/xsltutils.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QThread>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <malloc.h>
#include <memory>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char** environ;

using namespace bench;

namespace {

const char* const kStylesheets[] = {"identity", "report", "grouping", "recursive", "summary"};

// ---- the program under test -------------------------------------------------------------------

// Answers the file dialog with one path and counts every message box: a benchmark that shows
// one measured something else than it meant to.
class BenchDialogs : public DialogService {
public:
    QString path;
    int messages = 0;
    QString lastMessage;

    void information(QObject*, const QString& text, const QString&) override
    {
        ++messages;
        lastMessage = text;
    }
    bool okCancel(QObject*, const QString& text, const QString&) override
    {
        ++messages;
        lastMessage = text;
        return true;
    }
    void warning(QObject*, const QString& text, const QString&) override
    {
        ++messages;
        lastMessage = text;
    }
    QString inputBox(QObject*, const QString& text, const QString&, const QString&) override
    {
        ++messages;
        lastMessage = text;
        return QString();
    }
    FileDialogResult fileDialog(const FileDialogRequest&) override
    {
        FileDialogResult r;
        r.status = FileDialogResult::Status::Accepted;
        r.files = QStringList {path};
        return r;
    }
    // The program's own progress box, as the user gets it for a long run.
    bool waitWithProgress(QObject* parent, const QString& label, const QString& cancelCaption,
                          const QFuture<void>& work) override
    {
        ++progressBoxes;
        return m_real.waitWithProgress(parent, label, cancelCaption, work);
    }
    int progressBoxes = 0;

private:
    QtDialogService m_real;
};

// The offscreen platform's notes on what it cannot do (raise, size hints) are no news here.
void quietOffscreen(QtMsgType type, const QMessageLogContext&, const QString& msg)
{
    if (msg.startsWith(QLatin1String("This plugin does not support")))
        return;
    std::fprintf(stderr, "%s%s\n", type >= QtWarningMsg ? "qt: " : "", qPrintable(msg));
}

// Lets layout, updates and painting that the last step scheduled happen, as the event loop
// would before the user sees the result.
void settle()
{
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

// The main window of this run, for the helpers that look at its result window.
frmMain* g_main = nullptr;

// Lets the result window fill in the rest of a long output.
void awaitFill()
{
    const TextPane* out = g_main->resultWindow()->txtResult;
    while (out->isFilling())
        QCoreApplication::processEvents(QEventLoop::AllEvents);
}

struct Program {
    QApplication app;
    BenchDialogs dialogs;
    std::unique_ptr<frmMain> w;

    Program(int& argc, char** argv) : app(argc, argv)
    {
        setUpApplication(app);
        setDialogService(&dialogs);
        // The data files are copied beside this executable, as beside the program itself.
        w = std::make_unique<frmMain>(QCoreApplication::applicationDirPath());
        g_main = w.get();
        if (!w->initialize())
            fail("the keyword dictionary was not found beside "
                 + QCoreApplication::applicationDirPath().toStdString());
        w->show();
        settle();
    }
    void checkNoMessage(const char* what)
    {
        if (dialogs.messages)
            fail(std::string(what) + " showed a message: " + dialogs.lastMessage.toStdString());
    }
};

QString readText(const std::string& path)
{
    const std::string bytes = readAll(path);
    return QString::fromUtf8(bytes.data(), qsizetype(bytes.size()));
}

// True while a thread of this process other than the calling one is running.
bool otherThreadBusy()
{
    const QString self = QString::number(gettid());
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString& tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        if (tid == self)
            continue;
        QFile stat(tasks.filePath(tid + QStringLiteral("/stat")));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        const qsizetype paren = line.lastIndexOf(')');
        if (paren >= 0 && paren + 2 < line.size()) {
            const char state = line.at(paren + 2);
            if (state == 'R' || state == 'D')
                return true;
        }
    }
    return false;
}

// After a timed step: until the other threads have gone quiet. The program's transformation
// thread frees its documents after handing the output over, so that nobody waits for it; the
// next step is not to compete with that.
void awaitBackground()
{
    const auto t0 = Clock::now();
    int quiet = 0;
    while (quiet < 3) {
        if (msSince(t0) > 10000) {
            progress("a thread of the program is still busy after 10 s");
            return;
        }
        quiet = otherThreadBusy() ? 0 : quiet + 1;
        QThread::msleep(2);
    }
}

// ---- floors -----------------------------------------------------------------------------------

struct XmlBuffer {
    xmlChar* data = nullptr;
    int size = 0;
    ~XmlBuffer() { xmlFree(data); }
};

// Parse both texts, compile, apply and serialise with libxml2/libxslt alone, the way a program
// without any layer of its own would; everything but the output is freed inside the timing,
// as the program frees it too.
__attribute__((noinline)) void engineTransform(const std::string& xml, const std::string& xsl,
                                               XmlBuffer& out)
{
    const int options = XML_PARSE_NOENT | XML_PARSE_DTDATTR | XML_PARSE_NONET;
    xmlDocPtr doc = xmlReadMemory(xml.data(), int(xml.size()), nullptr, "UTF-8", options);
    xmlDocPtr styleDoc = xmlReadMemory(xsl.data(), int(xsl.size()), nullptr, "UTF-8", options);
    if (!doc || !styleDoc)
        fail("the engine floor could not parse its input");
    xsltStylesheetPtr style = xsltParseStylesheetDoc(styleDoc);
    if (!style)
        fail("the engine floor could not compile the stylesheet");
    xmlDocPtr result = xsltApplyStylesheet(style, doc, nullptr);
    if (!result)
        fail("the engine floor's transformation failed");
    xmlFree(out.data);
    out.data = nullptr;
    if (xsltSaveResultToString(&out.data, &out.size, result, style) < 0)
        fail("the engine floor could not serialise");
    xmlFreeDoc(result);
    xsltFreeStylesheet(style);
    xmlFreeDoc(doc);
}

// Read a file, parse it and serialise it again, as opening a file does, with libxml2 alone.
// (xmlReadFile would go through the program's external entity loader, which refuses files.)
__attribute__((noinline)) void engineRoundTrip(const std::string& path, std::string& out)
{
    std::string bytes;
    {
        std::FILE* f = std::fopen(path.c_str(), "rb");
        if (!f || std::fseek(f, 0, SEEK_END) != 0)
            fail("cannot read " + path);
        bytes.resize(std::size_t(std::ftell(f)));
        std::rewind(f);
        if (std::fread(bytes.data(), 1, bytes.size(), f) != bytes.size())
            fail("cannot read " + path);
        std::fclose(f);
    }
    xmlDocPtr doc =
        xmlReadMemory(bytes.data(), int(bytes.size()), path.c_str(), nullptr, XML_PARSE_NONET);
    if (!doc)
        fail("the engine floor could not parse " + path);
    xmlBufferPtr buffer = xmlBufferCreate();
    xmlSaveCtxtPtr save = xmlSaveToBuffer(buffer, "UTF-8", XML_SAVE_AS_XML | XML_SAVE_NO_XHTML);
    xmlSaveDoc(save, doc);
    xmlSaveClose(save);
    out.assign(reinterpret_cast<const char*>(xmlBufferContent(buffer)),
               std::size_t(xmlBufferLength(buffer)));
    xmlBufferFree(buffer);
    xmlFreeDoc(doc);
}

// setPlainText of `text` on a fresh widget set up like `like` (font, size, wrapping), shown.
__attribute__((noinline)) double widgetFloor(const QString& text, const QPlainTextEdit* like)
{
    auto* e = new QPlainTextEdit;
    e->setLineWrapMode(like->lineWrapMode());
    e->setFont(like->font());
    e->resize(like->size());
    e->show();
    settle();
    const auto t0 = Clock::now();
    e->setPlainText(text);
    settle();
    const double ms = msSince(t0);
    delete e;
    return ms;
}

// The pane's text with its line breaks as LF.
QString paneText(const QPlainTextEdit* pane)
{
    QString raw = pane->document()->toRawText();
    raw.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    return raw;
}

// Wall time of one whole command, its output thrown away.
double runCommand(const std::vector<std::string>& argv)
{
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const auto t0 = Clock::now();
    if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ) != 0)
        fail("cannot start " + argv[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    const double ms = msSince(t0);
    posix_spawn_file_actions_destroy(&actions);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        fail(argv[0] + " failed");
    return ms;
}

// ---- modes ------------------------------------------------------------------------------------

int modeGen(const Args& a)
{
    const std::string dir = a.str("dir");
    QDir().mkpath(QString::fromStdString(dir));
    for (int mb : {1, 10, 50}) {
        const std::string doc = generateAuction(std::size_t(mb) << 20);
        const std::string path = dataFile(dir, mb);
        // Unchanged data is left alone, so that the page cache and file times stay.
        bool same = false;
        if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
            std::fclose(f);
            same = readAll(path) == doc;
        }
        if (!same) {
            std::FILE* f = std::fopen(path.c_str(), "wb");
            if (!f || std::fwrite(doc.data(), 1, doc.size(), f) != doc.size() || std::fclose(f))
                fail("cannot write " + path);
        }
        const QString text = QString::fromUtf8(doc.data(), qsizetype(doc.size()));
        row("data", "auction", mb, "bytes", double(doc.size()));
        row("data", "auction", mb, "chars", double(text.size()));
        row("data", "auction", mb, "lines", double(text.count(QLatin1Char('\n'))));
        progress("data: %s (%zu bytes)", path.c_str(), doc.size());
    }
    return 0;
}

// Ctrl+G from the panes' texts to the output shown in the result window, for each stylesheet.
int modeCtrlG(int argc, char** argv, const Args& a)
{
    const int mb = a.num("size", 1);
    const int reps = a.num("reps", 5);
    const int xsltprocReps = a.num("xsltproc_reps", 3);
    const std::string xmlPath = dataFile(a.str("data"), mb);
    Program p(argc, argv);
    const std::string xml = readAll(xmlPath);
    p.w->txtXML->setText(QString::fromUtf8(xml.data(), qsizetype(xml.size())));
    settle();

    const std::string only = a.str("sheets", "");
    const std::string side = a.str("only", "");  // diagnostics: "product" or "floors" alone
    for (const char* name : kStylesheets) {
        if (!only.empty()
            && ("," + only + ",").find(std::string(",") + name + ",") == std::string::npos)
            continue;
        const std::string xslPath = a.str("xsldir") + "/" + name + ".xsl";
        const std::string xsl = readAll(xslPath);
        p.w->txtXSL->setText(QString::fromUtf8(xsl.data(), qsizetype(xsl.size())));
        settle();
        Samples product, firstShown, engine, widget, xsltproc;
        XmlBuffer engineOut;
        // Odd repetitions run the floors first: whichever runs second finds the heap the other
        // left, and each side gets that half of the time.
        for (int r = 0; r < reps; ++r) {
            const auto runProduct = [&] {
                // The result window starts empty, as before the first Ctrl+G or after other
                // output: the whole output is shown anew.
                if (frmDebug* d = g_main->existingResultWindow()) {
                    d->txtResult->setPlainText(QString());
                    settle();
                }
                const auto t0 = Clock::now();
                p.w->mnuTranslate_Click();
                // The output's start is on the screen after one turn of the event loop; a long
                // one fills in over the following turns.
                QCoreApplication::processEvents(QEventLoop::AllEvents);
                firstShown.add(msSince(t0));
                awaitFill();
                settle();
                product.add(msSince(t0));
                awaitBackground();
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
                if (r == 0 && paneText(g_main->resultWindow()->txtResult) != shown)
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
        row("ctrlg", name, mb, "output_chars",
            double(g_main->resultWindow()->txtResult->document()->characterCount() - 1));
        if (xsltprocReps > 0) {
            row("ctrlg", name, mb, "xsltproc_ms", xsltproc.median());
            row("ctrlg", name, mb, "xsltproc_reps", xsltprocReps);
        }
        progress("ctrlg %d MB %-9s product %8.1f  engine %8.1f  widget %8.1f  xsltproc %8.1f ms",
                 mb, name, product.median(), engine.median(), widget.median(), xsltproc.median());
    }
    std::_Exit(0);  // tearing down 100s of MB of text tells nothing
}

// A caret position in the middle of the pane: the end of the middle line, which is indented.
int middleCaret(const QPlainTextEdit* pane)
{
    const QTextDocument* doc = pane->document();
    const QTextBlock b = doc->findBlock(doc->characterCount() / 2);
    return b.position() + b.length() - 1;
}

void putCaret(QPlainTextEdit* pane, int pos)
{
    QTextCursor c = pane->textCursor();
    c.setPosition(pos);
    pane->setTextCursor(c);
}

// One keystroke-sized command at the same place, many times; median and worst.
template <typename F>
Samples repeatAt(QPlainTextEdit* pane, int pos, int reps, F command)
{
    putCaret(pane, pos);
    settle();
    Samples s;
    for (int r = 0; r < reps; ++r) {
        putCaret(pane, pos);
        settle();
        const auto t0 = Clock::now();
        command();
        settle();
        s.add(msSince(t0));
    }
    return s;
}

// The rows of a keystroke-sized command: its repetitions, median and worst.
void keystrokeRows(const char* name, int mb, int reps, const Samples& s)
{
    row("edit", name, mb, "reps", reps);
    row("edit", name, mb, "median_ms", s.median());
    row("edit", name, mb, "worst_ms", s.worst());
    progress("edit %d MB %-9s median %.3f worst %.3f ms", mb, name, s.median(), s.worst());
}

bool startsLineWithTab(const QString& raw)
{
    return raw.startsWith(QLatin1Char('\t'))
        || raw.contains(QString(QChar::ParagraphSeparator) + QLatin1Char('\t'));
}

// Enter with indentation, snippet insertion and tab replacement in a pane of the given size.
int modeEdit(int argc, char** argv, const Args& a)
{
    const int mb = a.num("size", 1);
    const int reps = a.num("reps", 100);
    const int tabReps = a.num("tabreps", 3);
    Program p(argc, argv);
    frmMain& w = *p.w;
    const QString doc = readText(dataFile(a.str("data"), mb));
    const QString sheet = readText(a.str("xsldir") + "/report.xsl");
    w.txtXML->setText(doc);
    w.txtXSL->setText(sheet);
    settle();

    // Enter: the caret at the end of an indented line in the middle of the XML pane.
    {
        const int pos = middleCaret(w.txtXML);
        const int before = w.txtXML->document()->characterCount();
        const Samples s = repeatAt(w.txtXML, pos, reps, [&] { w.InsertIndentedNewLine(w.txtXML); });
        p.checkNoMessage("Enter");
        if (w.txtXML->document()->characterCount() < before + reps)
            fail("Enter did not insert an indented line break");
        keystrokeRows("enter", mb, reps, s);
    }

    // Tab replacement over both panes; undone after each repetition (outside the timing), which
    // also checks that it is one undo step that gives the text back.
    {
        QTextDocument* xmlDoc = w.txtXML->document();
        QTextDocument* xslDoc = w.txtXSL->document();
        const QString xmlBefore = xmlDoc->toRawText();
        const QString xslBefore = xslDoc->toRawText();
        Samples s, undo, fill;
        int undoSteps = 0;
        QString replaced;
        for (int r = 0; r < tabReps; ++r) {
            auto t0 = Clock::now();
            w.mnuReplaceTab_Click();
            settle();
            s.add(msSince(t0));
            // For the reader: what the widget needs just to be filled with the new text.
            if (r == 0)
                replaced = paneText(w.txtXML);
            fill.add(widgetFloor(replaced, w.txtXML));
            p.checkNoMessage("tab replacement");
            if (r == 0 && startsLineWithTab(xmlDoc->toRawText()))
                fail("tab replacement left a line starting with a tab");
            // Undo steps (Ctrl+Z presses) until the text is back; QTextDocument counts its
            // internal commands, not these.
            int steps = 0;
            t0 = Clock::now();
            xmlDoc->undo();
            settle();
            undo.add(msSince(t0));
            for (steps = 1; xmlDoc->toRawText() != xmlBefore && steps < 3; ++steps) {
                xmlDoc->undo();
                settle();
            }
            if (xmlDoc->toRawText() != xmlBefore)
                fail("undo after tab replacement did not give the text back");
            xslDoc->undo();
            settle();
            if (xslDoc->toRawText() != xslBefore)
                fail("one undo after tab replacement did not give the stylesheet pane back");
            undoSteps = std::max(undoSteps, steps);
        }
        row("edit", "tabs", mb, "reps", tabReps);
        row("edit", "tabs", mb, "median_ms", s.median());
        row("edit", "tabs", mb, "worst_ms", s.worst());
        row("edit", "tabs", mb, "undo_steps", undoSteps);
        row("edit", "tabs", mb, "undo_ms", undo.median());
        row("edit", "tabs", mb, "fill_ms", fill.median());
        progress("edit %d MB tabs      median %.1f worst %.1f ms, %d undo step(s), undo %.1f ms",
                 mb, s.median(), s.worst(), undoSteps, undo.median());
    }

    // Snippet insertion: a multi-line keyword into the middle of a stylesheet pane this size.
    {
        w.txtXSL->setText(doc);
        settle();
        const int k = w.cmbXSL->findText(QStringLiteral("xsl:choose"), Qt::MatchStartsWith);
        if (k <= 0)
            fail("the dictionary has no xsl:choose");
        w.cmbXSL->setCurrentIndex(k);
        const int pos = middleCaret(w.txtXSL);
        const int before = w.txtXSL->document()->characterCount();
        const Samples s = repeatAt(w.txtXSL, pos, reps, [&] { w.cmdInsert_Click(); });
        p.checkNoMessage("snippet insertion");
        if (w.txtXSL->document()->characterCount() < before + reps)
            fail("snippet insertion inserted nothing");
        keystrokeRows("snippet", mb, reps, s);
    }
    std::_Exit(0);
}

// Opening an XML file into the empty XML pane.
int modeOpen(int argc, char** argv, const Args& a)
{
    const int mb = a.num("size", 10);
    const int reps = a.num("reps", 3);
    const std::string path = QFileInfo(QString::fromStdString(dataFile(a.str("data"), mb)))
                                 .absoluteFilePath()
                                 .toStdString();
    Program p(argc, argv);
    frmMain& w = *p.w;
    p.dialogs.path = QString::fromStdString(path);
    Samples product, engine, widget;
    std::string floorText;
    // Odd repetitions run the floors first, as for Ctrl+G.
    for (int r = 0; r < reps; ++r) {
        const auto runProduct = [&] {
            w.txtXML->setPlainText(QString());
            w.mstrXMLPath.clear();
            w.mblnXMLChanged = false;
            settle();
            const auto t0 = Clock::now();
            w.mnuXMLOpen_Click();
            settle();
            product.add(msSince(t0));
            p.checkNoMessage("opening a file");
            if (w.mstrXMLPath != p.dialogs.path)
                fail("opening the file did not take it");
        };
        const auto runFloors = [&] {
            const auto t0 = Clock::now();
            engineRoundTrip(path, floorText);
            engine.add(msSince(t0));
            const QString text = QString::fromUtf8(floorText.data(), qsizetype(floorText.size()));
            widget.add(widgetFloor(text, w.txtXML));
            return text;
        };
        if (r % 2 == 0) {
            runProduct();
            const QString text = runFloors();
            if (r == 0) {
                // The same document: the engine's serialisation and the pane's text may differ
                // only in the declaration line.
                const auto body = [](const QString& s) {
                    return s.mid(s.indexOf(QLatin1String("<site>"))).trimmed();
                };
                if (body(paneText(w.txtXML)) != body(text))
                    fail("the opened pane's text differs from the engine's serialisation");
            }
        } else {
            runFloors();
            runProduct();
        }
    }
    row("open", "xml", mb, "reps", reps);
    row("open", "xml", mb, "product_ms", product.median());
    row("open", "xml", mb, "engine_ms", engine.median());
    row("open", "xml", mb, "widget_ms", widget.median());
    row("open", "xml", mb, "pair_ratio", medianPairRatio(product, engine, widget));
    progress("open %d MB product %.1f engine %.1f widget %.1f ms", mb, product.median(),
             engine.median(), widget.median());
    std::_Exit(0);
}

// Peak memory of one Ctrl+G, in a process of its own, the panes already filled.
int modeMem(int argc, char** argv, const Args& a)
{
    const int mb = a.num("size", 50);
    const std::string name = a.str("xsl");
    Program p(argc, argv);
    {
        p.w->txtXML->setText(readText(dataFile(a.str("data"), mb)));
        p.w->txtXSL->setText(readText(a.str("xsldir") + "/" + name + ".xsl"));
    }
    settle();
    const bool reset = resetPeak();
    const long before = statusKb("VmRSS");
    p.w->mnuTranslate_Click();
    awaitFill();
    settle();
    awaitBackground();
    p.checkNoMessage("Ctrl+G");
    const long peak = statusKb("VmHWM");
    const long after = statusKb("VmRSS");
    const double chars = p.w->txtXML->document()->characterCount() - 1
        + p.w->txtXSL->document()->characterCount() - 1
        + g_main->resultWindow()->txtResult->document()->characterCount() - 1;
    row("mem", name, mb, "product_peak_kb", double(peak));
    row("mem", name, mb, "product_before_kb", double(before));
    row("mem", name, mb, "product_after_kb", double(after));
    // The worker gives the freed heap back once it has been idle for a while.
    if (const int idle = a.num("idle", 0); idle > 0) {
        QThread::sleep(unsigned(idle));
        row("mem", name, mb, "product_idle_kb", double(statusKb("VmRSS")));
        row("mem", name, mb, "idle_s", idle);
    }
    row("mem", name, mb, "peak_reset", reset ? 1 : 0);
    row("mem", name, mb, "pane_chars", chars);
    progress("mem %d MB %-9s product peak %ld kB (before %ld kB)", mb, name.c_str(), peak, before);
    std::_Exit(0);
}

// What the panes' texts cost in plain QPlainTextEdits, in a process of its own: the XML text
// and the output, each set with setPlainText into a fresh widget like the panes. The peak is
// reset after the output was computed, so it covers the widgets alone (and Qt itself).
int modeMemWidget(int argc, char** argv, const Args& a)
{
    const int mb = a.num("size", 50);
    const std::string name = a.str("xsl");
    QApplication app(argc, argv);
    QString xmlText, output;
    {
        const std::string xml = readAll(dataFile(a.str("data"), mb));
        const std::string xsl = readAll(a.str("xsldir") + "/" + name + ".xsl");
        XmlBuffer out;
        engineTransform(xml, xsl, out);
        xmlText = QString::fromUtf8(xml.data(), qsizetype(xml.size()));
        output = QString::fromUtf8(reinterpret_cast<const char*>(out.data), out.size);
    }
    malloc_trim(0);
    QPlainTextEdit xmlPane, resultPane;
    for (QPlainTextEdit* e : {&xmlPane, &resultPane}) {
        e->setLineWrapMode(QPlainTextEdit::NoWrap);
        e->setFont(TextPane::paneFont());
        e->resize(600, 400);
        e->show();
    }
    settle();
    const bool reset = resetPeak();
    const long before = statusKb("VmRSS");
    xmlPane.setPlainText(xmlText);
    resultPane.setPlainText(output);
    settle();
    row("mem", name, mb, "widget_peak_kb", double(statusKb("VmHWM")));
    row("mem", name, mb, "widget_before_kb", double(before));
    row("mem", name, mb, "widget_peak_reset", reset ? 1 : 0);
    std::_Exit(0);
}

std::int64_t monotonicNs()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return std::int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// The real executable started again and again with the probe preloaded; the probe reports
// when QApplication was made, when the main window got its Show event and when its first
// paint was done, all on the clock this process read just before starting it.
int modeStartup(const Args& a)
{
    const std::string exe = a.str("exe");
    const std::string probe = a.str("probe");
    const int runs = a.num("runs", 20);
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "LD_PRELOAD=", 11) != 0
            && std::strncmp(*e, "QT_QPA_PLATFORM=", 16) != 0)
            env.push_back(*e);
    env.push_back("LD_PRELOAD=" + probe);
    env.push_back("QT_QPA_PLATFORM=offscreen");
    std::vector<char*> envp;
    for (std::string& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    Samples app, shown, painted;
    for (int r = 0; r < runs; ++r) {
        int fds[2];
        if (pipe(fds) != 0)
            fail("pipe");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // Its notes on stderr come along, shown only when it fails.
        posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        posix_spawn_file_actions_addclose(&actions, fds[1]);
        char* argv[] = {const_cast<char*>(exe.c_str()), nullptr};
        pid_t pid = 0;
        const std::int64_t t0 = monotonicNs();
        if (posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv, envp.data()) != 0)
            fail("cannot start " + exe);
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        std::string out;
        char buf[512];
        const std::int64_t deadline = t0 + std::int64_t(20) * 1000000000;
        for (;;) {
            pollfd pfd {fds[0], POLLIN, 0};
            const int left = int((deadline - monotonicNs()) / 1000000);
            if (left <= 0 || poll(&pfd, 1, left) <= 0) {
                kill(pid, SIGKILL);
                fail("the program did not show its window within 20 s: " + out);
            }
            const ssize_t n = read(fds[0], buf, sizeof buf);
            if (n <= 0)
                break;
            out.append(buf, std::size_t(n));
        }
        close(fds[0]);
        int status = 0;
        waitpid(pid, &status, 0);
        long long tApp = 0, tShow = 0, tPaint = 0;
        const auto at = out.find("tolvane-probe");
        if (at == std::string::npos
            || std::sscanf(out.c_str() + at, "tolvane-probe app=%lld show=%lld painted=%lld", &tApp,
                           &tShow, &tPaint)
                != 3)
            fail("the probe reported nothing: " + out);
        app.add(double(tApp - t0) / 1e6);
        shown.add(double(tShow - t0) / 1e6);
        painted.add(double(tPaint - t0) / 1e6);
    }
    row("startup", "tolvane", 0, "runs", runs);
    row("startup", "tolvane", 0, "app_ms", app.median());
    row("startup", "tolvane", 0, "show_ms", shown.median());
    row("startup", "tolvane", 0, "show_best_ms", shown.best());
    row("startup", "tolvane", 0, "show_worst_ms", shown.worst());
    row("startup", "tolvane", 0, "painted_ms", painted.median());
    progress("startup: QApplication %.1f, shown %.1f (best %.1f, worst %.1f), painted %.1f ms",
             app.median(), shown.median(), shown.best(), shown.worst(), painted.median());
    return 0;
}

// Diagnostics, not part of bench/run: the steps of Ctrl+G, tab replacement and opening a file
// timed one by one through the same public calls the commands make, to tell where the time
// above the floor goes.
struct Phases {
    std::vector<std::pair<std::string, Samples>> steps;
    Clock::time_point t = Clock::now();
    std::size_t i = 0;
    void start()
    {
        i = 0;
        t = Clock::now();
    }
    void lap(const std::string& name)
    {
        const double v = msSince(t);
        if (i == steps.size())
            steps.push_back({name, {}});
        steps[i++].second.add(v);
        t = Clock::now();
    }
    void print(const char* title) const
    {
        progress("%s", title);
        for (const auto& [name, s] : steps)
            progress("  %-44s %9.2f ms", name.c_str(), s.median());
    }
};

int modePhases(int argc, char** argv, const Args& a)
{
    const int mb = a.num("size", 10);
    const int reps = a.num("reps", 3);
    const std::string name = a.str("xsl", "identity");
    Program p(argc, argv);
    frmMain& w = *p.w;
    const std::string xmlPath = dataFile(a.str("data"), mb);
    const std::string xml = readAll(xmlPath);
    const std::string xsl = readAll(a.str("xsldir") + "/" + name + ".xsl");
    w.txtXML->setText(QString::fromUtf8(xml.data(), qsizetype(xml.size())));
    w.txtXSL->setText(QString::fromUtf8(xsl.data(), qsizetype(xsl.size())));
    settle();

    Phases ctrlg, sync, engine, tabs, open;
    for (int r = 0; r < reps; ++r) {
        if (frmDebug* d = g_main->existingResultWindow()) {
            d->txtResult->setPlainText(QString());
            settle();
        }
        ctrlg.start();
        QByteArray x = w.txtXML->textUtf8();
        ctrlg.lap("txtXML->textUtf8()");
        QByteArray y = w.txtXSL->textUtf8();
        ctrlg.lap("txtXSL->textUtf8()");
        transform::Outcome outcome = transform::runStylesheet(
            x, y, w.mstrXSLPath,
            [&](const QString& label, const QString& cancel, const QFuture<void>& work) {
                return p.dialogs.waitWithProgress(&w, label, cancel, work);
            });
        ctrlg.lap("transform::runStylesheet (worker thread)");
        if (outcome.kind != transform::Outcome::Kind::Output)
            fail("runStylesheet gave no output: " + outcome.text.toStdString());
        frmDebug* d = g_main->resultWindow();
        d->showWindow();
        ctrlg.lap("resultWindow()->showWindow()");
        d->txtResult->setTextWithoutUndo(outcome.text);
        ctrlg.lap("txtResult->setTextWithoutUndo(output), its start");
        d->txtResult->finishFill();
        ctrlg.lap("txtResult->finishFill()");
        settle();
        ctrlg.lap("event processing (layout, paint)");
        outcome = transform::Outcome();
        ctrlg.lap("free the outcome");

        // What the worker does, on this thread, step by step.
        sync.start();
        {
            auto src = std::make_unique<xml::Document>();
            auto sty = std::make_unique<xml::Document>();
            src->loadXMLUtf8(x, xml::ParseMode::Transform);
            sync.lap("source loadXMLUtf8(Transform)");
            sty->loadXMLUtf8(y, xml::ParseMode::Transform);
            sync.lap("stylesheet loadXMLUtf8(Transform)");
            xml::TransformResult tr = src->transformNode(*sty);
            sync.lap("transformNode (compile, apply, save, fromUtf8)");
            src.reset();
            sty.reset();
            sync.lap("~Document x2");
        }
        x = QByteArray();
        y = QByteArray();

        engine.start();
        const int options = XML_PARSE_NOENT | XML_PARSE_DTDATTR | XML_PARSE_NONET;
        xmlDocPtr doc = xmlReadMemory(xml.data(), int(xml.size()), nullptr, "UTF-8", options);
        engine.lap("xmlReadMemory(source)");
        xmlDocPtr sdoc = xmlReadMemory(xsl.data(), int(xsl.size()), nullptr, "UTF-8", options);
        engine.lap("xmlReadMemory(stylesheet)");
        xsltStylesheetPtr style = xsltParseStylesheetDoc(sdoc);
        engine.lap("xsltParseStylesheetDoc");
        xmlDocPtr res = xsltApplyStylesheet(style, doc, nullptr);
        engine.lap("xsltApplyStylesheet");
        xmlChar* buf = nullptr;
        int len = 0;
        xsltSaveResultToString(&buf, &len, res, style);
        engine.lap("xsltSaveResultToString");
        xmlFreeDoc(res);
        xsltFreeStylesheet(style);
        xmlFreeDoc(doc);
        engine.lap("free result, stylesheet, source");
        const QString shown = QString::fromUtf8(reinterpret_cast<const char*>(buf), len);
        engine.lap("(QString::fromUtf8 of the output)");
        xmlFree(buf);
        auto* e = new QPlainTextEdit;
        e->setLineWrapMode(QPlainTextEdit::NoWrap);
        e->resize(d->txtResult->size());
        e->show();
        settle();
        engine.start();
        e->setPlainText(shown);
        engine.lap("widget: setPlainText");
        settle();
        engine.lap("widget: event processing");
        delete e;

        // Tab replacement of the XML pane, step by step, then undone.
        const QString before = w.txtXML->document()->toRawText();
        tabs.start();
        const QString text = w.txtXML->text();
        tabs.lap("txtXML->text()");
        const QString replaced = editing::replaceLeadingTabs(text);
        tabs.lap("editing::replaceLeadingTabs");
        w.txtXML->setText(replaced);
        tabs.lap("txtXML->setText (toQtText, diff, insert)");
        settle();
        tabs.lap("event processing");
        w.txtXML->document()->undo();
        settle();
        tabs.lap("(undo, not part of the command)");
        if (w.txtXML->document()->toRawText() != before)
            fail("undo did not restore the pane");

        // Opening the file, step by step, into an empty pane.
        auto* pane = new TextPane;
        pane->setFont(TextPane::paneFont());
        pane->resize(w.txtXML->size());
        pane->show();
        settle();
        open.start();
        xml::Document doc2;
        doc2.load(QString::fromStdString(xmlPath));
        open.lap("Document::load (read, parse)");
        const QString markup = doc2.xml();
        open.lap("Document::xml (serialise, fromUtf8)");
        pane->setText(markup);
        open.lap("TextPane::setText");
        settle();
        open.lap("event processing");
        delete pane;
    }
    ctrlg.print(("Ctrl+G, " + std::to_string(mb) + " MB, " + name).c_str());
    sync.print("the worker's steps, run on the main thread");
    engine.print("floors");
    tabs.print("tab replacement, XML pane");
    open.print("opening the file");
    std::_Exit(0);
}

}  // namespace

int modeReport(const Args& a);  // report.cpp
int modePreview(int argc, char** argv, const Args& a);  // bench_preview.cpp

int main(int argc, char** argv)
{
    if (argc < 2)
        fail("usage: tolvane_bench gen|ctrlg|edit|open|mem|startup|report key=value...");
    const std::string mode = argv[1];
    // The program makes its own folder the current one: paths are fixed before that.
    std::vector<std::string> absolute;
    absolute.reserve(std::size_t(argc));
    for (int i = 2; i < argc; ++i) {
        std::string arg = argv[i];
        const auto eq = arg.find('=');
        static const char* const kPathKeys[] = {"dir", "data", "xsldir", "exe", "probe", "in"};
        for (const char* k : kPathKeys) {
            if (eq != std::string::npos && arg.compare(0, eq, k) == 0 && eq + 1 < arg.size()
                && arg[eq + 1] != '/') {
                absolute.push_back(
                    arg.substr(0, eq + 1)
                    + QDir::current()
                          .absoluteFilePath(QString::fromStdString(arg.substr(eq + 1)))
                          .toStdString());
                argv[i] = absolute.back().data();
            }
        }
    }
    const Args a(argc, argv, 2);
    if (mode == "gen")
        return modeGen(a);
    if (mode == "report")
        return modeReport(a);
    if (mode == "startup")
        return modeStartup(a);
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qInstallMessageHandler(quietOffscreen);
    int qtArgc = 1;
    if (mode == "ctrlg")
        return modeCtrlG(qtArgc, argv, a);
    if (mode == "edit")
        return modeEdit(qtArgc, argv, a);
    if (mode == "open")
        return modeOpen(qtArgc, argv, a);
    if (mode == "mem")
        return modeMem(qtArgc, argv, a);
    if (mode == "memwidget")
        return modeMemWidget(qtArgc, argv, a);
    if (mode == "phases")
        return modePhases(qtArgc, argv, a);
    if (mode == "preview")
        return modePreview(qtArgc, argv, a);
    fail("unknown mode " + mode);
}
