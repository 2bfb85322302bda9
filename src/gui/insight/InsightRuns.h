// The 変換 menu's runs that record what the engine did: "プロファイル付きで実行" (and its dock
// and the stylesheet margin's marks).
#pragma once

#include "core/xml/EngineHooks.h"

#include <QObject>

#include <functional>
#include <memory>
#include <vector>

class QAction;
class QMainWindow;
class QMenu;
class QsciScintilla;
class ProfileDock;

// What the runs need of the window.
struct InsightWindow {
    QMainWindow* window = nullptr;
    QMenu* runMenu = nullptr;   // 変換
    QMenu* viewMenu = nullptr;  // 表示
    QsciScintilla* stylesheetPane = nullptr;
    // The run Ctrl+G makes, with observers; true when it gave output.
    std::function<bool(const std::vector<std::shared_ptr<xml::hooks::Observer>>&)> run;
    std::function<void(qsizetype line)> showStylesheetLine;
};

class InsightRuns : public QObject {
    Q_OBJECT
public:
    explicit InsightRuns(InsightWindow window, QObject* parent = nullptr);

    void runProfiled();

    QAction* profileAction() const { return m_profile; }
    ProfileDock* profileDock() const { return m_profileDock; }

private:
    InsightWindow m_window;
    QAction* m_profile = nullptr;
    ProfileDock* m_profileDock = nullptr;
};
