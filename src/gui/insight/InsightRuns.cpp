/*
 * Adds two recording runs to the run menu and hands what they record to two docks and the
 * stylesheet margin. Both go through the window's run function with a recorder and pick their
 * recording out of the result. A traced run also leaves an output map, kept here until the next
 * successful traced run or forgetOutputMap. While there is one, event filters on the result views
 * turn Ctrl+click and the context menu into jumps from an output byte to the stylesheet and source
 * lines behind it.
 */
#include "gui/insight/InsightRuns.h"

#include "core/insight/RunRecordings.h"
#include "core/xml/RunProfile.h"
#include "gui/insight/HotLines.h"
#include "gui/insight/ProfileDock.h"
#include "gui/insight/TraceDock.h"
#include "core/xml/RunTrace.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QMainWindow>
#include <QMenu>
#include <QMouseEvent>

#include <Qsci/qsciscintilla.h>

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
    // Given a null runMenuBefore, insertAction appends, so the two entries then follow the
    // separator added above.
    menu->insertAction(m_window.runMenuBefore, m_trace);
    menu->insertAction(m_window.runMenuBefore, m_profile);
    m_profile->setObjectName(QStringLiteral("mnuRunProfiled"));
    connect(m_profile, &QAction::triggered, this, &InsightRuns::runProfiled);

    TracePanes panes;
    panes.showStylesheetLine = m_window.showStylesheetLine;
    panes.showSourceLine = m_window.showSourceLine;
    QMainWindow* owner = m_window.window;
    // Captures the window pointer by value, so the callback does not reach through this object.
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
    std::shared_ptr<insight::TraceRecording> got;
    // The callback writes to a local by reference, and got is read as soon as run returns, so run
    // has to call it before returning. The cast gives null when the result carries no trace
    // recording, which ends here like a failed run and leaves the previous map and trace alone.
    if (!m_window.run(insight::recordTrace, [&](const transform::RunResult& r) {
            got = std::dynamic_pointer_cast<insight::TraceRecording>(r.recorded);
        })
        || !got)
        return;
    m_outputMap = std::move(got->map);
    watchResultPane();
    // Only the last traced run is kept.
    auto trace = std::make_shared<xml::RunTrace>(std::move(got->trace));
    // The map and the trace have been moved out; this gives up the hold on the emptied recording
    // before the dock fills.
    got.reset();
    m_traceDock->setTrace(std::move(trace));
    m_traceDock->show();
    m_traceDock->raise();
}

void InsightRuns::forgetOutputMap()
{
    m_outputMap.reset();
}

void InsightRuns::watchResultPane()
{
    QsciScintilla* pane = m_window.resultPane ? m_window.resultPane() : nullptr;
    // Mouse events of a scroll area arrive at its viewport, so the filter goes there. The
    // comparison keeps a second traced run from installing it again, and the QPointer turns null
    // when the widget dies, so a new widget at the same address still counts as new.
    if (pane && m_watchedResult != pane->viewport()) {
        m_watchedResult = pane->viewport();
        pane->viewport()->installEventFilter(this);
    }
    QWidget* longLines = m_window.longLineView ? m_window.longLineView() : nullptr;
    if (longLines && m_watchedLongLines != longLines) {
        m_watchedLongLines = longLines;
        longLines->installEventFilter(this);
        // Registered once per view, but the map is tested each time a menu opens, so the entry is
        // left out after forgetOutputMap.
        if (m_window.extendLongLineMenu)
            m_window.extendLongLineMenu([this](QMenu* menu, qsizetype byte) {
                if (m_outputMap)
                    addGoToSource(menu, byte);
            });
    }
}

bool InsightRuns::showSourceOf(qsizetype outputByte)
{
    if (!m_outputMap)
        return false;
    const xml::OutputRun* run = m_outputMap->at(outputByte);
    if (!run)
        return false;
    const xml::OutputSource& source = m_outputMap->sources[run->source];
    // Only a rule written in the pane's own stylesheet has a line to go to there; lineIn gets the
    // pane's present text along with the recorded source.
    if (!source.builtIn && source.module.isEmpty() && source.line > 0
        && m_window.showStylesheetLine)
        m_window.showStylesheetLine(xml::OutputMap::lineIn(
            source, m_window.stylesheetText ? m_window.stylesheetText() : QString()));
    if (run->sourceLine > 0 && m_window.showSourceLine)
        m_window.showSourceLine(run->sourceLine);
    // True means the byte was found in the map, even if neither pane had a line to show.
    return true;
}

void InsightRuns::addGoToSource(QMenu* menu, qsizetype outputByte)
{
    QAction* go = menu->addAction(QStringLiteral("生成元へ移動"));
    go->setObjectName(QStringLiteral("mnuGoToSource"));
    // The byte is captured by value and looked up when the entry is chosen; if the map has gone by
    // then, nothing moves.
    connect(go, &QAction::triggered, this, [this, outputByte] { showSourceOf(outputByte); });
}

bool InsightRuns::eventFilter(QObject* watched, QEvent* e)
{
    // In the long-line view the click has put its caret there first.
    if (watched == m_watchedLongLines && m_outputMap && e->type() == QEvent::MouseButtonRelease
        && m_window.longLineCaretByte) {
        auto* m = static_cast<QMouseEvent*>(e);
        if (m->button() == Qt::LeftButton && (m->modifiers() & Qt::ControlModifier))
            showSourceOf(m_window.longLineCaretByte());
        // The release is passed on, unlike the Ctrl+click in the text pane below, which is
        // consumed.
        return QObject::eventFilter(watched, e);
    }
    // Only the events handled here look any further: the windows send others while they go.
    const bool handled = e->type() == QEvent::MouseButtonPress || e->type() == QEvent::ContextMenu;
    if (!handled || !m_outputMap || watched != m_watchedResult)
        return QObject::eventFilter(watched, e);
    // The watched object is the viewport; its parent is the editor that can translate points.
    auto* pane = qobject_cast<QsciScintilla*>(watched->parent());
    if (!pane)
        return QObject::eventFilter(watched, e);
    // Takes viewport coordinates and returns a Scintilla position, which counts bytes and not
    // characters, as the map's lookup expects.
    const auto byteAt = [pane](const QPoint& p) {
        return qsizetype(pane->SendScintilla(QsciScintillaBase::SCI_POSITIONFROMPOINT,
                                             static_cast<unsigned long>(p.x()),
                                             static_cast<long>(p.y())));
    };
    if (e->type() == QEvent::MouseButtonPress) {
        auto* m = static_cast<QMouseEvent*>(e);
        if (m->button() == Qt::LeftButton && (m->modifiers() & Qt::ControlModifier)) {
            showSourceOf(byteAt(m->position().toPoint()));
            return true;
        }
    } else if (e->type() == QEvent::ContextMenu) {
        auto* c = static_cast<QContextMenuEvent*>(e);
        const qsizetype at = byteAt(c->pos());
        // The caller owns the standard menu; exec blocks until it closes, so the unique_ptr can
        // delete it on leaving the scope.
        std::unique_ptr<QMenu> menu(pane->createStandardContextMenu());
        menu->addSeparator();
        addGoToSource(menu.get(), at);
        menu->exec(c->globalPos());
        return true;
    }
    return QObject::eventFilter(watched, e);
}

void InsightRuns::runProfiled()
{
    std::shared_ptr<insight::ProfileRecording> got;
    if (!m_window.run(insight::recordProfile, [&](const transform::RunResult& r) {
            got = std::dynamic_pointer_cast<insight::ProfileRecording>(r.recorded);
        })
        || !got)
        return;
    xml::RunProfile profile = std::move(got->profile);
    std::vector<std::pair<qsizetype, double>> hot;
    // Rules of other modules are left out because their line numbers do not refer to this pane.
    // The shares have to be worked out here, before the profile is moved into the dock.
    for (const xml::ProfileRow& r : profile.rows)
        if (r.module.isEmpty())
            hot.emplace_back(r.line, profile.share(r));
    insight::markHotLines(m_window.stylesheetPane, std::move(hot));
    m_profileDock->setProfile(std::move(profile));
    m_profileDock->show();
    m_profileDock->raise();
}
