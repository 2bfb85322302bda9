/*
 * Runs the steps a benchmark times and the bare-library work they are compared with. A timed step
 * is bracketed by waits: settle() and awaitFill() drive the event loop on the calling thread,
 * while awaitBackground() watches the other threads through /proc. The window helpers reach the
 * result pane through g_main, so a Program has to be constructed first. Errors in the commands or
 * the engine go to fail(), as a partial run would give a meaningless time.
 */
#include "program.h"

#include "core/transform/TransformRunner.h"
#include "gui/panes/TextPane.h"
#include "gui/result/frmDebug.h"

#include <libxml/parser.h>
#include <libxslt/transform.h>
#include <libxslt/xsltInternals.h>
#include <libxslt/xsltutils.h>

#include <QDir>
#include <QFile>
#include <Qsci/qsciscintilla.h>
#include <QTextDocument>
#include <QThread>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace bench {

double runCommand(const std::vector<std::string>& argv)
{
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    // The array ends with a null pointer, as exec requires; its other entries point into argv,
    // which has to outlive the spawn.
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
    // The exit code means something only after a normal exit, so death by a signal is tested first
    // and also counts as failure.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        fail(argv[0] + " failed");
    return ms;
}

void quietOffscreen(QtMsgType type, const QMessageLogContext&, const QString& msg)
{
    if (msg.startsWith(QLatin1String("This plugin does not support")))
        return;
    std::fprintf(stderr, "%s%s\n", type >= QtWarningMsg ? "qt: " : "", qPrintable(msg));
}

void settle()
{
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    // Delivering posted events can schedule repaints, hence another pass of the loop afterwards.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void awaitFill()
{
    const TextPane* out = g_main->resultWindow()->txtResult;
    while (out->isFilling())
        QCoreApplication::processEvents(QEventLoop::AllEvents);
}

CtrlGTimes timeFirstCtrlG(frmMain* w)
{
    // On the very first run there is no result window yet and nothing to empty.
    if (frmDebug* d = w->existingResultWindow()) {
        d->txtResult->setTextWithoutUndo(QString());
        settle();
    }
    transform::forgetKeptSource();
    // Waiting comes after forgetting the kept source and before the clock starts, so leftover work
    // does not slow the timed run.
    awaitBackground();
    CtrlGTimes times;
    const auto t0 = Clock::now();
    w->mnuTranslate_Click();
    // The output's start is on the screen after one turn of the event loop; a long one fills
    // in over the following turns.
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    times.shown = msSince(t0);
    awaitFill();
    settle();
    times.filled = msSince(t0);
    awaitBackground();
    return times;
}

QString readText(const std::string& path)
{
    const std::string bytes = readAll(path);
    return QString::fromUtf8(bytes.data(), qsizetype(bytes.size()));
}

namespace {

// True while a thread of this process other than the calling one is running.
bool otherThreadBusy()
{
    const QString self = QString::number(gettid());
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString& tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        if (tid == self)
            continue;
        QFile stat(tasks.filePath(tid + QStringLiteral("/stat")));
        // A thread may end between the listing and this open; it is then skipped as not busy.
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        // The thread name stands in parentheses and may itself hold spaces or a ')', so the last
        // one is sought. In "7 (a b) R 1" it is at 6 and the state at 8.
        const qsizetype paren = line.lastIndexOf(')');
        if (paren >= 0 && paren + 2 < line.size()) {
            const char state = line.at(paren + 2);
            if (state == 'R' || state == 'D')
                return true;
        }
    }
    return false;
}

}  // namespace

void awaitBackground()
{
    const auto t0 = Clock::now();
    int quiet = 0;
    while (quiet < 3) {
        if (msSince(t0) > 10000) {
            progress("a thread of the program is still busy after 10 s");
            return;
        }
        // Three idle samples in a row are needed; a single busy one starts the count again.
        quiet = otherThreadBusy() ? 0 : quiet + 1;
        QThread::msleep(2);
    }
}

__attribute__((noinline)) void engineTransform(const std::string& xml, const std::string& xsl,
                                               XmlBuffer& out)
{
    const int options = XML_PARSE_NOENT | XML_PARSE_DTDATTR | XML_PARSE_NONET;
    xmlDocPtr doc = xmlReadMemory(xml.data(), int(xml.size()), nullptr, "UTF-8", options);
    xmlDocPtr styleDoc = xmlReadMemory(xsl.data(), int(xsl.size()), nullptr, "UTF-8", options);
    if (!doc || !styleDoc)
        fail("the engine floor could not parse its input");
    // On success the stylesheet owns styleDoc, so xsltFreeStylesheet below frees both.
    xsltStylesheetPtr style = xsltParseStylesheetDoc(styleDoc);
    if (!style)
        fail("the engine floor could not compile the stylesheet");
    xmlDocPtr result = xsltApplyStylesheet(style, doc, nullptr);
    if (!result)
        fail("the engine floor's transformation failed");
    // The buffer of an earlier call is released here, which lets one XmlBuffer serve repeated
    // runs.
    xmlFree(out.data);
    out.data = nullptr;
    if (xsltSaveResultToString(&out.data, &out.size, result, style) < 0)
        fail("the engine floor could not serialise");
    xmlFreeDoc(result);
    xsltFreeStylesheet(style);
    xmlFreeDoc(doc);
}

QsciScintilla* plainEditor(const QWidget* like)
{
    auto* e = new QsciScintilla;
    e->setUtf8(true);
    e->setFont(like->font());
    e->resize(like->size());
    e->show();
    return e;
}

__attribute__((noinline)) double widgetFloor(const QString& text, const QWidget* like)
{
    QsciScintilla* e = plainEditor(like);
    settle();
    // Creating the editor and converting to UTF-8 stay outside the clock.
    const QByteArray utf8 = text.toUtf8();
    const auto t0 = Clock::now();
    e->SendScintilla(QsciScintillaBase::SCI_SETTEXT, utf8.constData());
    settle();
    const double ms = msSince(t0);
    delete e;
    return ms;
}

QString paneText(const TextPane* pane)
{
    return QString::fromUtf8(pane->shownUtf8());
}

double paneChars(const TextPane* pane)
{
    return double(pane->toUtf16(pane->SendScintilla(QsciScintillaBase::SCI_GETLENGTH)));
}

}  // namespace bench
