// What the benchmark modes share: the program under test with its dialogs answered, the event
// loop helpers, and the floors the program is set against.
#pragma once

#include "common.h"

#include "core/ui/DialogService.h"
#include "gui/dialogs/QtDialogService.h"
#include "gui/main/Application.h"
#include "gui/main/frmMain.h"

#include <QApplication>
#include <QString>

#include <memory>
#include <string>
#include <vector>

#include <libxml/xmlmemory.h>

class QsciScintilla;
class QWidget;
class TextPane;

namespace bench {

inline const char* const kStylesheets[] = {"identity", "report", "grouping", "recursive",
                                           "summary"};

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
void quietOffscreen(QtMsgType type, const QMessageLogContext&, const QString& msg);

// Lets layout, updates and painting that the last step scheduled happen, as the event loop
// would before the user sees the result.
void settle();

// The main window of this run, for the helpers that look at its result window.
inline frmMain* g_main = nullptr;

// Lets the result window fill in the rest of a long output.
void awaitFill();

// One Ctrl+G as the first one on its texts (the result window emptied, nothing kept from the
// run before), from the key to the output shown: when its start is on the screen, and when it
// is all filled in, in ms.
struct CtrlGTimes {
    double shown = 0;
    double filled = 0;
};
CtrlGTimes timeFirstCtrlG(frmMain* w);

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

QString readText(const std::string& path);

// After a timed step: until the other threads have gone quiet. The program's transformation
// thread frees its documents after handing the output over, so that nobody waits for it; the
// next step is not to compete with that.
void awaitBackground();

// Wall time of one whole command, its output thrown away; a failing command ends the benchmark.
double runCommand(const std::vector<std::string>& argv);

// ---- floors -----------------------------------------------------------------------------------

struct XmlBuffer {
    xmlChar* data = nullptr;
    int size = 0;
    ~XmlBuffer() { xmlFree(data); }
};

// Parse both texts, compile, apply and serialise with libxml2/libxslt alone, the way a program
// without any layer of its own would; everything but the output is freed inside the timing,
// as the program frees it too.
void engineTransform(const std::string& xml, const std::string& xsl, XmlBuffer& out);

// A plain editing component like the panes' (UTF-8, font, size), shown.
QsciScintilla* plainEditor(const QWidget* like);

// The whole text set into a fresh plain editor like `like`, and painted.
double widgetFloor(const QString& text, const QWidget* like);

// The pane's text with its line breaks as LF.
QString paneText(const TextPane* pane);

// Characters in the pane, a line break counting one.
double paneChars(const TextPane* pane);

}  // namespace bench
