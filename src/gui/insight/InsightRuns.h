// The 変換 menu's runs that record what the engine did: "トレース付きで実行" with the dock
// "トレース", "プロファイル付きで実行" with the dock "プロファイル" and the stylesheet margin's marks.
#pragma once

#include "core/transform/RunRequest.h"
#include "core/transform/RunResult.h"
#include "core/xml/EngineHooks.h"
#include "core/xml/OutputMap.h"

#include <QObject>

#include <QPointer>

#include <functional>
#include <optional>
#include <memory>
#include <vector>

class QAction;
class QMainWindow;
class QMenu;
class QsciScintilla;
class ProfileDock;
class TraceDock;

// What the runs need of the window.
struct InsightWindow {
    QMainWindow* window = nullptr;
    QMenu* runMenu = nullptr;   // 変換
    // The entries go in front of it; none: at the end, after a separator.
    QAction* runMenuBefore = nullptr;
    QMenu* viewMenu = nullptr;  // 表示
    QsciScintilla* stylesheetPane = nullptr;
    // The run Ctrl+G makes, its request changed by the first function (which gives it its
    // recorders); true when it gave output. The second function, when given, sees the outcome
    // before it is shown.
    std::function<bool(const std::function<void(transform::RunRequest&)>&,
                       const std::function<void(const transform::RunResult&)>&)>
        run;
    // The result window's text pane, nullptr while there is none.
    std::function<QsciScintilla*()> resultPane;
    std::function<QString()> stylesheetText;
    // The result window's long-line view, nullptr while there is none, and the byte offset of
    // its caret in the output.
    std::function<QWidget*()> longLineView;
    std::function<qsizetype()> longLineCaretByte;
    // Entries for the long-line view's context menu, given the byte of the output where it was
    // asked for.
    std::function<void(std::function<void(QMenu*, qsizetype byte)>)> extendLongLineMenu;
    std::function<void(qsizetype line)> showStylesheetLine;
    std::function<void(qsizetype line)> showSourceLine;
};

class InsightRuns : public QObject {
    Q_OBJECT
public:
    explicit InsightRuns(InsightWindow window, QObject* parent = nullptr);

    void runTraced();
    void runProfiled();
    // The output of the last traced run is no longer the one shown.
    void forgetOutputMap();
    // 生成元へ移動 for a byte of the output shown: both panes' carets on what wrote it; false
    // when nothing is known of it.
    bool showSourceOf(qsizetype outputByte);
    // "生成元へ移動" for that byte, at the end of menu.
    void addGoToSource(QMenu* menu, qsizetype outputByte);
    const xml::OutputMap* outputMap() const { return m_outputMap ? &*m_outputMap : nullptr; }

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;

    QAction* traceAction() const { return m_trace; }
    QAction* profileAction() const { return m_profile; }
    TraceDock* traceDock() const { return m_traceDock; }
    ProfileDock* profileDock() const { return m_profileDock; }

private:
    InsightWindow m_window;
    QAction* m_trace = nullptr;
    QAction* m_profile = nullptr;
    TraceDock* m_traceDock = nullptr;
    ProfileDock* m_profileDock = nullptr;
    std::optional<xml::OutputMap> m_outputMap;  // of the last traced run only
    QPointer<QObject> m_watchedResult;
    QPointer<QObject> m_watchedLongLines;
    void watchResultPane();
};
