// The one command that runs the stylesheet from the window: Ctrl+G, and the live run with a
// policy of its own. It builds the request from the window's state, runs it through the one
// worker (and its kept document), and shows the result: the result window, the messages panel
// and the margin marks, the failure box and the caret at the first parse error.
#pragma once

#include "core/transform/RunRequest.h"
#include "core/transform/RunResult.h"

#include <QObject>
#include <QPointer>

#include <memory>

class QWidget;
class Workspace;
namespace transform {
class RunFolder;
class TransformJob;
}

class TransformCommand : public QObject {
    Q_OBJECT
public:
    // How a result is shown.
    struct Policy {
        // A failure in a box, the caret at the first parse error.
        bool boxes = true;
        // The result window comes to the front; without, it shows beside the panes and the
        // focus stays where the typing goes on.
        bool activate = true;
    };
    static constexpr Policy kCtrlG {true, true};
    static constexpr Policy kLive {false, false};
    // How long after the result window was shown without activation its activation is taken
    // for the platform's.
    static constexpr int kGiveBackMs = 1000;

    explicit TransformCommand(Workspace& w, QObject* parent = nullptr);
    ~TransformCommand() override;

    // The request of the window as it stands: both panes, the stylesheet's file, the
    // parameters, the output as UTF-8 for the result window.
    transform::RunRequest request() const;

    // Ctrl+G: the request run on the worker while the window stays painted (a progress box
    // with 中止 after a moment), then shown with kCtrlG. One run at a time; a refused trigger
    // does nothing.
    void trigger();
    bool isRunning() const { return m_running; }

    // The request run on the worker in the background; the job's future gives the result.
    std::unique_ptr<transform::TransformJob> start(transform::RunRequest request);
    // Shows a result that was not stopped.
    void show(transform::RunResult& result, const Policy& policy);
    // A window shown without activation no longer hands its activation back.
    void stopGivingBack();
    // Gives the request a folder of its own for its secondary documents; show() lists them
    // with the output. For runs started elsewhere (the debug run).
    void withRunFolder(transform::RunRequest& request);

signals:
    // Ctrl+G was asked for: emitted for every trigger, also one refused while a run is under
    // way.
    void aboutToRun();

private:
    bool eventFilter(QObject* watched, QEvent* e) override;

    Workspace& m_w;
    bool m_running = false;
    // The folder of the last run started: its secondary documents, shown with its output.
    std::shared_ptr<transform::RunFolder> m_run;
    QPointer<QWidget> m_focus;  // where the typing went on when the result window came up
    QPointer<QWidget> m_shown;  // that window, while its activation is handed back
};
