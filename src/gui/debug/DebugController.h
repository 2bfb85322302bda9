// The debug run in the window: the commands of the 変換 menu (F5, F9, F10, F11, ...), the
// breakpoints of both panes, the models the docks show, and the panes' marks. The engine side
// is debug::Session; this fills one model per dock at every stop and tells the window only
// through DebugHost.
#pragma once

#include "core/debug/DebugSession.h"
#include "core/transform/TransformRunner.h"
#include "gui/debug/DebugDocks.h"

#include <QObject>
#include <QPointer>
#include <QPromise>
#include <QStandardItemModel>

#include <functional>
#include <memory>

class DebugMarks;
class ModuleViewer;
class QAction;
class QFutureWatcherBase;
class QTimer;
class TextPane;

// What the debugger needs of the window.
struct DebugHost {
    QWidget* window = nullptr;
    TextPane* xmlPane = nullptr;
    TextPane* xslPane = nullptr;
    std::function<QString()> xslPath;                    // whose breakpoints these are
    std::function<transform::RunRequest()> request;      // the request Ctrl+G would make
    std::function<void()> beforeRun;                     // the recovery snapshot of Ctrl+G
    std::function<void(transform::RunResult)> showOutcome;  // as Ctrl+G shows its result
    std::function<void(QByteArray)> showPartialOutput;    // in the result window, "途中の出力"
    transform::ProgressWait waitWithProgress;
    QAction* plainRun = nullptr;  // Ctrl+G: off while a debug run is under way
};

class DebugController : public QObject, public DebugCommands {
    Q_OBJECT
public:
    DebugController(DebugHost host, QObject* parent);
    ~DebugController() override;

    // How long a stop stays before its output so far is shown.
    static constexpr int kOutputDelayMs = 150;

    // The menu's entries, in their order.
    QAction* actDebugRun = nullptr;          // F5: start, or continue when stopped
    QAction* actToggleBreakpoint = nullptr;  // F9
    QAction* actStepInto = nullptr;          // F11
    QAction* actStepOver = nullptr;          // F10, only while stopped
    QAction* actStepOut = nullptr;           // Shift+F11
    QAction* actRunToCursor = nullptr;       // Ctrl+F10
    QAction* actStop = nullptr;              // Shift+F5

    BreakpointDock* dockBreakpoints = nullptr;
    CallStackDock* dockCallStack = nullptr;
    VariablesDock* dockVariables = nullptr;
    WatchDock* dockWatch = nullptr;

    // A debug run is under way (running or stopped).
    bool isActive() const { return bool(m_job); }
    bool isStopped() const;
    const std::optional<debug::Stop>& currentStop() const { return m_stop; }

    void debugRun();
    void step(debug::Command command);
    void stopRun();
    // Ends the run and waits until the engine has let go (closing, an edit).
    void endAndWait();
    // F9: the line of the caret in the pane that has the focus (the XSL pane otherwise).
    void toggleBreakpoint();
    // file: an included or imported module shown in the viewer; empty: the pane's own text.
    void toggleBreakpointAt(debug::Breakpoint::Pane pane, qsizetype line,
                            const QString& file = QString());
    const std::vector<debug::Breakpoint>& breakpoints();

    QStandardItemModel breakpointModel;
    QStandardItemModel stackModel;
    QStandardItemModel variablesModel;
    QStandardItemModel watchModel;
    ModuleViewer* moduleViewer() const;
    DebugMarks* xslMarks() const { return m_xslMarks; }
    DebugMarks* xmlMarks() const { return m_xmlMarks; }

    // DebugCommands
    void removeBreakpoint(int row) override;
    void selectFrame(int row) override;
    void addWatch(const QString& expression) override;
    void removeWatch(int row) override;
    void showWholeValue(const QModelIndex& index) override;

signals:
    // The panes and docks show the stop now.
    void stopShown(int serial);
    // The result window shows the output so far of that stop.
    void partialOutputShown(int serial);
    void runEnded();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void startRun(bool stopAtStart);
    void waitWhileRunning();
    void showStop(const debug::Stop& stop);
    void showPartialOutput();
    void runFinished();
    void clearStopMarks();
    void fillVariables(int frame);
    void fillWatches(int frame);
    void showPlace(const QString& file, qsizetype line, qsizetype nodeLine);
    void updateActions();
    void syncBreakpointLines();
    void breakpointsChanged();
    void showViewerBreakpoints();
    void loadBreakpoints();
    void saveBreakpoints();
    void breakpointItemChanged(QStandardItem* item);
    bool asksToEnd();

    DebugHost m_host;
    std::unique_ptr<debug::Session> m_session;
    std::unique_ptr<transform::TransformJob> m_job;
    QFutureWatcherBase* m_watcher = nullptr;
    std::shared_ptr<QPromise<void>> m_phase;  // finished at the next stop or the end
    QTimer* m_outputTimer = nullptr;
    std::optional<debug::Stop> m_stop;
    int m_frame = 0;  // the frame whose variables are shown
    bool m_userStopped = false;
    int m_runNumber = 0;
    bool m_filling = false;
    std::vector<debug::Breakpoint> m_breakpoints;
    QStringList m_watches;
    QString m_breakpointsPath;  // the stylesheet whose breakpoints these are
    DebugMarks* m_xslMarks = nullptr;
    DebugMarks* m_xmlMarks = nullptr;
    QPointer<ModuleViewer> m_viewer;
};
