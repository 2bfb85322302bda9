// 自動実行: the stylesheet applied by itself a moment after the panes stop changing, in the
// background, so that typing goes on; the result window follows without taking the focus.
#pragma once

#include "core/transform/RunResult.h"
#include "gui/main/TransformCommand.h"

#include <QFutureWatcher>
#include <QObject>
#include <QPointer>

#include <memory>

class QAction;
class QTimer;
class Workspace;
namespace transform {
class TransformJob;
}

class LiveRun : public QObject {
    Q_OBJECT
public:
    static constexpr int kQuietMs = 500;
    // How long after the result window was shown its activation is taken for the platform's.
    static constexpr int kGiveBackMs = TransformCommand::kGiveBackMs;
    // Both panes' UTF-8 bytes together must stay under this; "live/limitBytes" overrides it.
    static constexpr qint64 kDefaultLimitBytes = qint64(1) << 20;

    // Adds "自動実行" to the 変換 menu, set as it was left.
    explicit LiveRun(Workspace& w, QObject* parent = nullptr);
    ~LiveRun() override;

    bool isEnabled() const;
    // Remembered at once ("live/enabled").
    void setEnabled(bool on);
    static qint64 limitBytes();
    bool isRunning() const { return m_job != nullptr; }
    // Stops a run under way and what was waiting for the quiet moment (Ctrl+G takes over).
    void cancel();
    QTimer* quietTimer() const { return m_quiet; }

    QAction* mnuLiveRun = nullptr;

signals:
    void started();
    // A run that came to an end, ran out of memory or failed, before the result window
    // shows its output; a run stopped by an edit or by Ctrl+G reports nothing. What it said
    // goes to the messages panel, never to a box.
    void finished(const transform::RunResult& result);

private:
    void changed();
    void run();
    void done(QFutureWatcherBase* watcher);
    qint64 textBytes() const;

    Workspace& m_w;
    QPointer<TransformCommand> m_command;  // may go first when the window closes
    QTimer* m_quiet;
    std::unique_ptr<transform::TransformJob> m_job;
    // One per job: a stopped job's late signal cannot be taken for the next one's.
    QFutureWatcher<transform::RunResult>* m_watcher = nullptr;
};
