#include "gui/insight/InsightRuns.h"

#include "core/xml/RunProfile.h"
#include "gui/insight/HotLines.h"
#include "gui/insight/ProfileDock.h"
#include "gui/insight/TraceDock.h"
#include "core/xml/RunTrace.h"

#include <QAction>
#include <QMainWindow>
#include <QMenu>

InsightRuns::InsightRuns(InsightWindow window, QObject* parent)
    : QObject(parent), m_window(std::move(window))
{
    QMenu* menu = m_window.runMenu;
    if (!m_window.runMenuBefore)
        menu->addSeparator();
    m_trace = new QAction(QStringLiteral("トレース付きで実行"), menu);
    m_trace->setObjectName(QStringLiteral("mnuRunTraced"));
    connect(m_trace, &QAction::triggered, this, &InsightRuns::runTraced);
    m_profile = new QAction(QStringLiteral("プロファイル付きで実行"), menu);
    menu->insertAction(m_window.runMenuBefore, m_trace);
    menu->insertAction(m_window.runMenuBefore, m_profile);
    m_profile->setObjectName(QStringLiteral("mnuRunProfiled"));
    connect(m_profile, &QAction::triggered, this, &InsightRuns::runProfiled);

    TracePanes panes;
    panes.showStylesheetLine = m_window.showStylesheetLine;
    panes.showSourceLine = m_window.showSourceLine;
    QMainWindow* owner = m_window.window;
    panes.owner = [owner]() -> QObject* { return owner; };
    m_traceDock = new TraceDock(std::move(panes), m_window.window);
    m_window.window->addDockWidget(Qt::BottomDockWidgetArea, m_traceDock);
    m_traceDock->hide();
    m_window.viewMenu->addAction(m_traceDock->toggleViewAction());

    m_profileDock = new ProfileDock(m_window.showStylesheetLine, m_window.window);
    m_window.window->addDockWidget(Qt::BottomDockWidgetArea, m_profileDock);
    m_profileDock->hide();
    m_window.viewMenu->addAction(m_profileDock->toggleViewAction());
}

void InsightRuns::runTraced()
{
    auto recorder = std::make_shared<xml::TraceRecorder>();
    if (!m_window.run({recorder}))
        return;
    // Only the last traced run is kept.
    auto trace = std::make_shared<xml::RunTrace>(std::move(recorder->trace()));
    recorder.reset();
    m_traceDock->setTrace(std::move(trace));
    m_traceDock->show();
    m_traceDock->raise();
}

void InsightRuns::runProfiled()
{
    auto recorder = std::make_shared<xml::ProfileRecorder>();
    if (!m_window.run({recorder}))
        return;
    xml::RunProfile profile = std::move(recorder->profile());
    std::vector<std::pair<qsizetype, double>> hot;
    for (const xml::ProfileRow& r : profile.rows)
        if (r.module.isEmpty())
            hot.emplace_back(r.line, profile.share(r));
    insight::markHotLines(m_window.stylesheetPane, std::move(hot));
    m_profileDock->setProfile(std::move(profile));
    m_profileDock->show();
    m_profileDock->raise();
}
