// The real program, run by test_recovery as a child process and driven from inside its own
// event loop. RECOVERY_CHILD says what to do:
//   hold     puts RECOVERY_XML / RECOVERY_XSL (UTF-16 in hex) and the paths RECOVERY_XML_PATH /
//            RECOVERY_XSL_PATH into the window, prints "ready" once the recovery file is on
//            disk and then waits to be killed;
//   restore  answers the start-up question with OK, prints what the window holds, then closes
//            the window the normal way (answering the close question with OK);
//   typed    puts the texts and paths in as hold does, with snapshots put off for an hour, and
//            prints "ready" at once, before any file is written; then waits for a signal;
//   asking   prints "asking" once the start-up question shows and leaves it unanswered, to be
//            ended by a signal;
//   fsize    started under a file-size limit smaller than the texts: waits until a recovery
//            write failed, saves the stylesheet (Ctrl+S) to RECOVERY_XSL_PATH, prints the
//            failure box ("asked: " in hex) and answers it, lifts the limit, prints "recovered"
//            once the recovery writer got its snapshot on disk after all, and ends.
#include "core/recovery/Recovery.h"
#include "frmMainTestAccess.h"
#include "gui/main/Application.h"
#include "gui/main/frmMain.h"
#include "gui/panes/TextPane.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QFile>
#include <QMessageBox>
#include <QStandardPaths>
#include <QTimer>

#include <cstdio>
#include <sys/resource.h>

namespace {

QString fromHex(const char* name)
{
    const QByteArray bytes = QByteArray::fromHex(qgetenv(name));
    return QString(reinterpret_cast<const QChar*>(bytes.constData()), bytes.size() / 2);
}

QByteArray toHex(const QString& s)
{
    return QByteArray(reinterpret_cast<const char*>(s.utf16()), s.size() * 2).toHex();
}

frmMain* mainWindow()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* m = qobject_cast<frmMain*>(w))
            return m;
    return nullptr;
}

void say(const QByteArray& line)
{
    std::fputs(line.constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

enum class Step { Start, Waiting, Saving, Recovering, Done };
Step step = Step::Start;

void putTexts(frmMain* w)
{
    controls(*w).txtXML->setText(fromHex("RECOVERY_XML"));
    controls(*w).txtXSL->setText(fromHex("RECOVERY_XSL"));
    w->mstrXMLPath = fromHex("RECOVERY_XML_PATH");
    w->mstrXSLPath = fromHex("RECOVERY_XSL_PATH");
}

void poll()
{
    const QByteArray mode = qgetenv("RECOVERY_CHILD");
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
        if (mode == "asking") {
            if (step == Step::Start)
                say("asking");
            step = Step::Waiting;
        } else if (mode == "restore") {
            say("asked: " + box->text().toUtf8());
            box->button(QMessageBox::Ok)->click();
        } else if (mode == "fsize" && step == Step::Saving) {
            say("asked: " + toHex(box->text()));
            box->button(QMessageBox::Ok)->click();
            rlimit unlimited {RLIM_INFINITY, RLIM_INFINITY};
            getrlimit(RLIMIT_FSIZE, &unlimited);
            unlimited.rlim_cur = unlimited.rlim_max;
            setrlimit(RLIMIT_FSIZE, &unlimited);
            step = Step::Recovering;
        }
        return;
    }
    frmMain* w = mainWindow();
    if (!w || !w->isVisible())
        return;
    if (mode == "hold") {
        if (step == Step::Start) {
            putTexts(w);
            step = Step::Waiting;
        } else if (step == Step::Waiting && QFile::exists(w->recovery().filePath())) {
            step = Step::Done;
            say("ready");
        }
    } else if (mode == "typed" && step == Step::Start) {
        w->recovery().setDelays(3'600'000, 3'600'000);
        putTexts(w);
        step = Step::Done;
        say("ready");
    } else if (mode == "fsize") {
        if (step == Step::Start) {
            w->recovery().setDelays(20, 100);
            putTexts(w);
            step = Step::Waiting;
        } else if (step == Step::Waiting && !w->recovery().lastWriteSucceeded()) {
            say("recovery write failed");
            step = Step::Saving;
            QMetaObject::invokeMethod(controls(*w).mnuXSLSave[0], &QAction::trigger,
                                      Qt::QueuedConnection);
        } else if (step == Step::Recovering && w->recovery().lastWriteSucceeded()
                   && QFile::exists(w->recovery().filePath())) {
            say("recovered");
            step = Step::Done;
            w->mblnXMLChanged = w->mblnXSLChanged = false;
            QMetaObject::invokeMethod(w, &QWidget::close, Qt::QueuedConnection);
        }
    } else if (mode == "restore" && step == Step::Start) {
        step = Step::Done;
        say("xml: " + toHex(controls(*w).txtXML->text()));
        say("xsl: " + toHex(controls(*w).txtXSL->text()));
        say("xmlPath: " + toHex(w->mstrXMLPath));
        say("xslPath: " + toHex(w->mstrXSLPath));
        say(QByteArray("changed: ") + (w->mblnXMLChanged ? "1" : "0")
            + (w->mblnXSLChanged ? "1" : "0"));
        say("title: " + toHex(w->windowTitle()));
        say(QByteArray("own file: ") + (QFile::exists(w->recovery().filePath()) ? "1" : "0"));
        // Queued: the close question's own event loop must let this timer run.
        QMetaObject::invokeMethod(w, &QWidget::close, Qt::QueuedConnection);
    }
}

void installDriver()
{
    auto* timer = new QTimer(QCoreApplication::instance());
    QObject::connect(timer, &QTimer::timeout, &poll);
    timer->start(20);
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(installDriver)

int main(int argc, char** argv)
{
    // The same folders as the test that starts it, which runs in this mode.
    QStandardPaths::setTestModeEnabled(true);
    return runTolvane(argc, argv);
}
