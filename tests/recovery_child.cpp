// The real program, run by test_recovery as a child process and driven from inside its own
// event loop. RECOVERY_CHILD says what to do:
//   hold     puts RECOVERY_XML / RECOVERY_XSL (UTF-16 in hex) and the paths RECOVERY_XML_PATH /
//            RECOVERY_XSL_PATH into the window, prints "ready" once the recovery file is on
//            disk and then waits to be killed;
//   restore  answers the start-up question with OK, prints what the window holds, then closes
//            the window the normal way (answering the close question with OK).
#include "core/recovery/Recovery.h"
#include "gui/main/Application.h"
#include "gui/main/frmMain.h"
#include "gui/panes/TextPane.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QFile>
#include <QMessageBox>
#include <QStandardPaths>
#include <QTimer>

#include <cstdio>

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

enum class Step { Start, Waiting, Done };
Step step = Step::Start;

void poll()
{
    const QByteArray mode = qgetenv("RECOVERY_CHILD");
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
        if (mode == "restore") {
            say("asked: " + box->text().toUtf8());
            box->button(QMessageBox::Ok)->click();
        }
        return;
    }
    frmMain* w = mainWindow();
    if (!w || !w->isVisible())
        return;
    if (mode == "hold") {
        if (step == Step::Start) {
            w->txtXML->setText(fromHex("RECOVERY_XML"));
            w->txtXSL->setText(fromHex("RECOVERY_XSL"));
            w->mstrXMLPath = fromHex("RECOVERY_XML_PATH");
            w->mstrXSLPath = fromHex("RECOVERY_XSL_PATH");
            step = Step::Waiting;
        } else if (step == Step::Waiting && QFile::exists(w->recovery().filePath())) {
            step = Step::Done;
            say("ready");
        }
    } else if (mode == "restore" && step == Step::Start) {
        step = Step::Done;
        say("xml: " + toHex(w->txtXML->text()));
        say("xsl: " + toHex(w->txtXSL->text()));
        say("xmlPath: " + toHex(w->mstrXMLPath));
        say("xslPath: " + toHex(w->mstrXSLPath));
        say(QByteArray("changed: ") + (w->mblnXMLChanged ? "1" : "0")
            + (w->mblnXSLChanged ? "1" : "0"));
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
