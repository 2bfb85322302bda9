/*
 * Runs a stylesheet transform under a debugger and shows in the window's panes and docks where it
 * stops. startRun builds a session and a job. The session's stop handler posts showStop to the
 * window's event loop, step resumes the engine, and runFinished takes everything down, whether the
 * job ended by itself or endAndWait forced it. A set m_job means a run exists, and a set m_stop
 * means one of its stops is on show. Breakpoint lines live both in m_breakpoints and in the panes'
 * marks: syncBreakpointLines copies the marks' lines back into the list, and breakpointsChanged
 * pushes the list out to marks, dock, session and settings.
 */
#include "gui/debug/DebugController.h"

#include "core/ui/DialogService.h"
#include "core/ui/Settings.h"
#include "gui/debug/DebugMarks.h"
#include "gui/debug/ModuleViewer.h"
#include "gui/panes/TextPane.h"

#include <QAction>
#include <QApplication>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QKeyEvent>
#include <QTimer>
#include <QUrl>

using debug::Breakpoint;
using debug::Command;

namespace {

QString moduleName(const QString& file)
{
    return file.isEmpty() ? QStringLiteral("XSL") : QFileInfo(QUrl(file).path()).fileName();
}

// Loading and saving must build the same key, so the path is made absolute first. "/a/b.xsl" ends
// the key as "%2Fa%2Fb.xsl", a single level below the group.
QString settingsKey(const QString& xslPath)
{
    // A path holds the settings' own separators.
    return QStringLiteral("debugger/breakpoints/")
        + QString::fromLatin1(QUrl::toPercentEncoding(QFileInfo(xslPath).absoluteFilePath()));
}

// Keys that change a pane's text.
bool editsText(const QKeyEvent* e)
{
    const Qt::KeyboardModifiers mods = e->modifiers();
    // With Ctrl held only paste, cut, undo and redo count, so Ctrl+C or a Ctrl shortcut of the
    // debugger does not ask to end the run.
    if (mods & Qt::ControlModifier) {
        switch (e->key()) {
        case Qt::Key_V:
        case Qt::Key_X:
        case Qt::Key_Z:
        case Qt::Key_Y:
            return true;
        default:
            return false;
        }
    }
    // These keys are matched by code because their text is a control character or empty, which the
    // printable test below would let through as harmless.
    switch (e->key()) {
    case Qt::Key_Backspace:
    case Qt::Key_Delete:
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Tab:
        return true;
    default:
        break;
    }
    // Arrow and function keys carry no text, so moving about in a pane during a run is not taken
    // for an edit.
    return !e->text().isEmpty() && e->text().at(0).isPrint();
}

// The items have no owner until the caller appends the row to a model or a parent item, which then
// deletes them. They start read-only; a caller that wants an editable cell has to switch it on
// afterwards.
QList<QStandardItem*> rowOf(const QStringList& texts)
{
    QList<QStandardItem*> row;
    for (const QString& t : texts) {
        auto* item = new QStandardItem(t);
        item->setEditable(false);
        row << item;
    }
    return row;
}

}  // namespace

// The order matters: the models exist before the docks that display them, and both sets of marks
// before loadBreakpoints, which ends by writing to them.
DebugController::DebugController(DebugHost host, QObject* parent)
    : QObject(parent), m_host(std::move(host))
{
    auto action = [this](const QString& text, const QString& name, QKeySequence key) {
        auto* a = new QAction(text, this);
        a->setObjectName(name);
        a->setShortcut(key);
        // A shortcut fires only for an action that belongs to a widget, so each one is added to
        // the window as well as being owned by the controller.
        if (m_host.window)
            m_host.window->addAction(a);
        return a;
    };
    actDebugRun = action(QStringLiteral("デバッグ実行"), QStringLiteral("mnuDebugRun"), Qt::Key_F5);
    actToggleBreakpoint = action(QStringLiteral("ブレークポイントの切り替え"),
                                 QStringLiteral("mnuToggleBreakpoint"), Qt::Key_F9);
    actStepInto = action(QStringLiteral("ステップイン"), QStringLiteral("mnuStepInto"), Qt::Key_F11);
    actStepOver = action(QStringLiteral("ステップオーバー"), QStringLiteral("mnuStepOver"), Qt::Key_F10);
    actStepOut = action(QStringLiteral("ステップアウト"), QStringLiteral("mnuStepOut"),
                        QKeySequence(Qt::SHIFT | Qt::Key_F11));
    actRunToCursor = action(QStringLiteral("カーソル行まで実行"), QStringLiteral("mnuRunToCursor"),
                            QKeySequence(Qt::CTRL | Qt::Key_F10));
    actStop = action(QStringLiteral("デバッグの停止"), QStringLiteral("mnuDebugStop"),
                     QKeySequence(Qt::SHIFT | Qt::Key_F5));
    connect(actDebugRun, &QAction::triggered, this, &DebugController::debugRun);
    connect(actToggleBreakpoint, &QAction::triggered, this, &DebugController::toggleBreakpoint);
    connect(actStepInto, &QAction::triggered, this, [this] { step(Command::StepInto); });
    connect(actStepOver, &QAction::triggered, this, [this] { step(Command::StepOver); });
    connect(actStepOut, &QAction::triggered, this, [this] { step(Command::StepOut); });
    connect(actRunToCursor, &QAction::triggered, this, [this] { step(Command::RunToLine); });
    connect(actStop, &QAction::triggered, this, &DebugController::stopRun);

    breakpointModel.setHorizontalHeaderLabels(
        {QStringLiteral("ペイン"), QStringLiteral("行"), QStringLiteral("条件")});
    stackModel.setHorizontalHeaderLabels({QStringLiteral("テンプレート"), QStringLiteral("モード"),
                                          QStringLiteral("ファイル"), QStringLiteral("行"),
                                          QStringLiteral("ノード")});
    variablesModel.setHorizontalHeaderLabels({QStringLiteral("名前"), QStringLiteral("区分"),
                                              QStringLiteral("種類"), QStringLiteral("値")});
    watchModel.setHorizontalHeaderLabels(
        {QStringLiteral("式"), QStringLiteral("種類"), QStringLiteral("値")});
    // This signal also comes when code changes an item, not just the user; m_filling tells
    // breakpointItemChanged to ignore those.
    connect(&breakpointModel, &QStandardItemModel::itemChanged, this,
            &DebugController::breakpointItemChanged);

    QWidget* parentWidget = m_host.window;
    dockBreakpoints = new BreakpointDock(&breakpointModel, *this, parentWidget);
    dockCallStack = new CallStackDock(&stackModel, *this, parentWidget);
    dockVariables = new VariablesDock(&variablesModel, *this, parentWidget);
    dockWatch = new WatchDock(&watchModel, *this, parentWidget);

    // The output so far may be long: it follows a stop once the user pauses, and steps in a
    // row skip it.
    m_outputTimer = new QTimer(this);
    m_outputTimer->setSingleShot(true);
    m_outputTimer->setInterval(kOutputDelayMs);
    connect(m_outputTimer, &QTimer::timeout, this, &DebugController::showPartialOutput);

    m_xslMarks = new DebugMarks(m_host.xslPane);
    m_xmlMarks = new DebugMarks(m_host.xmlPane);
    connect(m_xslMarks, &DebugMarks::marginClicked, this,
            [this](qsizetype line) { toggleBreakpointAt(Breakpoint::Pane::Xsl, line); });
    connect(m_xmlMarks, &DebugMarks::marginClicked, this,
            [this](qsizetype line) { toggleBreakpointAt(Breakpoint::Pane::Xml, line); });
    // A stylesheet of another file brings its own breakpoints.
    connect(m_host.xslPane, &TextPane::changed, this, [this] {
        // The signal comes with ordinary typing too. Comparing paths keeps the breakpoints while
        // the same file is being edited.
        if (m_host.xslPath && m_host.xslPath() != m_breakpointsPath)
            loadBreakpoints();
    });
    // Whatever edits a pane while a run is under way (a menu, a drop) ends the run.
    for (TextPane* pane : {m_host.xslPane, m_host.xmlPane})
        connect(pane, &TextPane::changed, this, [this] {
            if (m_job)
                endAndWait();
        });
    if (m_host.window)
        m_host.window->installEventFilter(this);
    // Also draws the marks and fills the breakpoint dock, through breakpointsChanged, even when
    // nothing is stored.
    loadBreakpoints();
    updateActions();
}

DebugController::~DebugController()
{
    // The window's panes may be gone already: only the engine is let go of.
    if (m_job) {
        m_session->stop();
        m_job->stop();
        // Blocks until the engine has finished. The stop requests have to come first, or an engine
        // paused at a breakpoint would never get there, and the session it reports to must not be
        // destroyed before it is done.
        m_job->result();
    }
}

ModuleViewer* DebugController::moduleViewer() const
{
    return m_viewer;
}

bool DebugController::isStopped() const
{
    // The session's state alone is not enough: the engine may have stopped while its queued
    // showStop has not run yet. Until m_stop is set there are no frames to show, so the run still
    // counts as going on.
    return m_session && m_session->state() == debug::Session::State::Stopped && m_stop;
}

// ---- the run ------------------------------------------------------------------------------

void DebugController::debugRun()
{
    // F5 has two meanings: it continues a stopped run and starts one when there is none. While the
    // engine is working it does nothing.
    if (isStopped()) {
        step(Command::Continue);
        return;
    }
    if (!m_job)
        startRun(false);
}

void DebugController::step(Command command)
{
    if (!m_job) {
        // Without a run only step-into has a meaning: it starts one that stops at the beginning.
        // The other commands need a place to step from.
        if (command == Command::StepInto)
            startRun(true);
        return;
    }
    if (!isStopped())
        return;
    // Only RunToLine uses the line; the other commands pass 0.
    qsizetype line = 0;
    if (command == Command::RunToLine) {
        int l = 0, index = 0;
        m_host.xslPane->getCursorPosition(&l, &index);
        line = l + 1;
    }
    // Stopped before the engine moves on, so that a pending timer does not fetch output for a stop
    // that has been left.
    m_outputTimer->stop();
    clearStopMarks();
    if (!m_session->resume(command, line))
        return;
    // isStopped reads m_stop, so it is cleared before updateActions; the step commands then stay
    // disabled until the next showStop.
    m_stop.reset();
    updateActions();
    waitWhileRunning();
}

void DebugController::startRun(bool stopAtStart)
{
    if (m_host.beforeRun)
        m_host.beforeRun();
    // Edits since the last sync have moved the marks. Without this the session would get the lines
    // from before those edits.
    syncBreakpointLines();
    m_userStopped = false;
    // The session is given all its settings before the job is created, as no separate call starts
    // the job.
    m_session = std::make_unique<debug::Session>();
    m_session->setBreakpoints(m_breakpoints);
    m_session->setWatches(m_watches);
    m_session->setStopAtStart(stopAtStart);
    // The run's thread tells the window through its event loop.
    // A stop of a run that has ended since is not shown.
    const int run = ++m_runNumber;
    // The handler takes the stop by value into the queued call, because that call runs later,
    // after the engine's own reference may have gone.
    m_session->onStop = [this, run](const debug::Stop& stop) {
        QMetaObject::invokeMethod(
            this, [this, run, stop] {
                if (run == m_runNumber)
                    showStop(stop);
            },
            Qt::QueuedConnection);
    };
    // Ctrl+G's own request, with the debugger following it.
    transform::RunRequest request = m_host.request();
    request.record = transform::Record::Debugger;
    // Taken from the request itself, so session and engine work on the same text, and taken before
    // the request is moved into the job.
    m_session->setStylesheetText(request.xslUtf8);
    // A bare pointer: the session has to outlive the job, which is why runFinished resets the job
    // first.
    request.observers = {m_session.get()};
    m_job = std::make_unique<transform::TransformJob>(std::move(request));
    auto* watcher = new QFutureWatcher<transform::RunResult>(this);
    m_watcher = watcher;
    // Connected before setFuture, so the end of a very short run cannot be missed.
    connect(watcher, &QFutureWatcherBase::finished, this, &DebugController::runFinished);
    watcher->setFuture(m_job->future());
    // The panes are filtered only during a run; runFinished takes the filters off again.
    for (TextPane* pane : {m_host.xslPane, m_host.xmlPane})
        pane->installEventFilter(this);
    if (m_host.plainRun)
        m_host.plainRun->setEnabled(false);
    for (QDockWidget* dock : {static_cast<QDockWidget*>(dockCallStack),
                              static_cast<QDockWidget*>(dockVariables),
                              static_cast<QDockWidget*>(dockWatch)})
        dock->show();
    updateActions();
    waitWhileRunning();
}

void DebugController::waitWhileRunning()
{
    // While the engine runs the window waits as for Ctrl+G (input held back, the progress box
    // after a moment); a stop or the end lets it go.
    m_phase = std::make_shared<QPromise<void>>();
    m_phase->start();
    // A second owner of the promise: showStop, stopRun and runFinished reset m_phase while this
    // call may still be waiting, and the promise must last until it returns.
    const std::shared_ptr<QPromise<void>> phase = m_phase;
    const QFuture<void> work = phase->future();
    // A false result means the wait was given up, and the run ends as it would through the stop
    // command.
    if (!transform::waitLikeARun(work, QStringLiteral("変換中です…"), m_host.waitWithProgress))
        stopRun();
}

void DebugController::showStop(const debug::Stop& stop)
{
    // The run number alone does not catch a stop that arrives after its run ended with no new one
    // started, since the number only changes in startRun. The missing job does.
    if (!m_session || !m_job)
        return;
    // Set before the fill calls below, which read it. Each stop starts again at the first frame,
    // whatever was selected before.
    m_stop = stop;
    m_frame = 0;
    // Lets waitWhileRunning go. Resetting the pointer at once keeps a later stopRun or runFinished
    // from finishing the same promise again.
    if (m_phase) {
        m_phase->finish();
        m_phase.reset();
    }
    m_filling = true;
    stackModel.removeRows(0, stackModel.rowCount());
    for (const debug::StackFrame& f : stop.frames)
        stackModel.appendRow(rowOf({f.name, f.mode, moduleName(f.file), QString::number(f.line),
                                    f.nodePath}));
    fillVariables(0);
    // With -1 the watches show the values that came with the stop, so nothing is evaluated a
    // second time.
    fillWatches(-1);
    m_filling = false;
    showPlace(stop.file, stop.line, stop.nodeLine);
    updateActions();
    if (!stop.conditionError.isEmpty())
        dialogs().information(m_host.window,
                              QStringLiteral("ブレークポイントの条件を評価できません。\r\n")
                                  + stop.conditionError);
    emit stopShown(stop.serial);
    // Starting a timer that is already running restarts its delay, so only the last of several
    // quick stops gets its output shown.
    m_outputTimer->start();
}

void DebugController::showPartialOutput()
{
    // The engine may have been resumed or ended since the timer was started, and then there is no
    // stop to take output from.
    if (!isStopped() || !m_host.showPartialOutput)
        return;
    if (std::optional<QByteArray> out = m_session->outputSoFar()) {
        m_host.showPartialOutput(std::move(*out));
        emit partialOutputShown(m_stop->serial);
    }
}

void DebugController::showPlace(const QString& file, qsizetype line, qsizetype nodeLine)
{
    // Lines count from 1, so 0 removes the mark. A stop inside a module must not leave one in the
    // XSL pane.
    m_xslMarks->setCurrent(file.isEmpty() ? line : 0);
    if (!file.isEmpty()) {
        // The viewer is created at the first stop in a module. Its margin handler asks for the URL
        // at the time of the click, so it keeps working when the viewer later shows another
        // module.
        if (!m_viewer) {
            m_viewer = new ModuleViewer(m_host.window);
            connect(m_viewer->marks(), &DebugMarks::marginClicked, this, [this](qsizetype l) {
                toggleBreakpointAt(Breakpoint::Pane::Xsl, l, m_viewer->url());
            });
        }
        // Read before show changes the URL. Marks are redrawn only when another module comes up;
        // within the same one just the current line moves.
        const bool other = m_viewer->url() != file;
        m_viewer->show(file, line);
        if (other)
            showViewerBreakpoints();
    } else if (m_viewer) {
        m_viewer->marks()->setCurrent(0);
    }
    m_xmlMarks->setNodeLine(nodeLine);
}

void DebugController::clearStopMarks()
{
    m_xslMarks->setCurrent(0);
    m_xmlMarks->setNodeLine(0);
    if (m_viewer)
        m_viewer->marks()->setCurrent(0);
}

// Lists the chosen frame's variables first and then the globals. A frame out of range, such as 0
// when the stack is empty, leaves the globals alone.
void DebugController::fillVariables(int frame)
{
    variablesModel.removeRows(0, variablesModel.rowCount());
    if (!m_stop)
        return;
    auto add = [this](const debug::Variable& v, const QString& section) {
        QList<QStandardItem*> row = rowOf({v.name, section, v.kind, v.value});
        // showWholeValue reads the section back from this role to tell a global from a frame's own
        // variable of the same name.
        row[0]->setData(section, Qt::UserRole);
        // A node set's members become child rows with only the value column filled, so they cannot
        // be mistaken for variables.
        for (const QString& n : v.nodes)
            row[0]->appendRow(rowOf({QString(), QString(), QString(), n}));
        variablesModel.appendRow(row);
    };
    if (frame >= 0 && size_t(frame) < m_stop->frames.size())
        for (const debug::Variable& v : m_stop->frames[size_t(frame)].variables)
            add(v, v.parameter ? QStringLiteral("パラメータ") : QStringLiteral("ローカル"));
    for (const debug::Variable& v : m_stop->globals)
        add(v, QStringLiteral("グローバル"));
}

// Frame -1 takes the values delivered with the stop, and a frame from 0 up has the session
// evaluate each expression there. Without a stop the expressions are listed with empty values, so
// the watch list survives the end of a run.
void DebugController::fillWatches(int frame)
{
    watchModel.removeRows(0, watchModel.rowCount());
    for (int i = 0; i < m_watches.size(); ++i) {
        debug::Watch w;
        w.expression = m_watches[i];
        // The stop holds only the watches known when it happened. With three expressions and two
        // delivered values, the third row stays blank rather than reading past the end.
        if (m_stop && frame < 0 && i < int(m_stop->watches.size()))
            w = m_stop->watches[size_t(i)];
        else if (isStopped() && frame >= 0)
            w = m_session->evaluate(m_watches[i], frame);
        watchModel.appendRow(rowOf({m_watches[i], w.kind, w.value}));
    }
}

// Only asks the engine to stop and releases the waiting window; it does not wait. The cleaning up
// follows in runFinished, through the watcher or endAndWait.
void DebugController::stopRun()
{
    if (!m_job)
        return;
    m_userStopped = true;
    m_outputTimer->stop();
    m_session->stop();
    m_job->stop();
    if (m_phase) {
        m_phase->finish();
        m_phase.reset();
    }
}

// For callers that need the run gone before they go on, such as an edit or the closing window. It
// does the cleaning up directly instead of waiting for the watcher's signal.
void DebugController::endAndWait()
{
    if (!m_job)
        return;
    stopRun();
    m_job->result();  // the engine has let go once this returns
    runFinished();
}

void DebugController::runFinished()
{
    // Reached from the watcher and from endAndWait; whichever comes second finds no job and
    // leaves.
    if (!m_job)
        return;
    transform::RunResult outcome = m_job->result();
    if (m_watcher) {
        m_watcher->disconnect(this);
        // This may be running inside the watcher's own signal, so the watcher is deleted later,
        // from the event loop.
        m_watcher->deleteLater();
        m_watcher = nullptr;
    }
    if (m_phase) {
        m_phase->finish();
        m_phase.reset();
    }
    // The job goes before the session, because its request holds a bare pointer to the session as
    // observer.
    m_job.reset();
    m_session.reset();
    m_stop.reset();
    clearStopMarks();
    stackModel.removeRows(0, stackModel.rowCount());
    variablesModel.removeRows(0, variablesModel.rowCount());
    // With m_stop cleared this keeps the expressions and blanks their values.
    fillWatches(-1);
    for (TextPane* pane : {m_host.xslPane, m_host.xmlPane})
        pane->removeEventFilter(this);
    if (m_host.plainRun)
        m_host.plainRun->setEnabled(true);
    updateActions();
    // Stopping on request needs no message. A run that had completed or failed before the request
    // took effect still shows its outcome.
    const bool quiet = m_userStopped && outcome.kind == transform::RunResult::Kind::Stopped;
    // m_job is already empty here, so if showing the outcome changes a pane, that does not count
    // as an edit during a run.
    if (!quiet && m_host.showOutcome)
        m_host.showOutcome(std::move(outcome));
    emit runEnded();
}

// There are three states: no run (run and step-into enabled), engine working (only stop) and
// stopped (all of them). Call it after each change of m_job or m_stop, since it reads both.
void DebugController::updateActions()
{
    const bool stopped = isStopped();
    const bool active = bool(m_job);
    actDebugRun->setEnabled(!active || stopped);
    actStepInto->setEnabled(!active || stopped);
    actStepOver->setEnabled(stopped);  // otherwise F10 is the menu bar's
    actStepOut->setEnabled(stopped);
    actRunToCursor->setEnabled(stopped);
    actStop->setEnabled(active);
}

// ---- what the docks ask -------------------------------------------------------------------

void DebugController::selectFrame(int row)
{
    if (!m_stop || row < 0 || size_t(row) >= m_stop->frames.size())
        return;
    // Remembered because addWatch and showWholeValue evaluate in the selected frame, not always
    // the first.
    m_frame = row;
    const debug::StackFrame& f = m_stop->frames[size_t(row)];
    fillVariables(row);
    fillWatches(row);
    showPlace(f.file, f.line, f.nodeLine);
}

void DebugController::addWatch(const QString& expression)
{
    m_watches << expression.trimmed();
    if (m_session)
        m_session->setWatches(m_watches);
    // While stopped, the new expression is evaluated at once in the selected frame, so its value
    // does not have to wait for the next stop.
    fillWatches(isStopped() ? m_frame : -1);
}

void DebugController::removeWatch(int row)
{
    if (row < 0 || row >= m_watches.size())
        return;
    m_watches.removeAt(row);
    if (m_session)
        m_session->setWatches(m_watches);
    watchModel.removeRow(row);
}

void DebugController::showWholeValue(const QModelIndex& index)
{
    if (!isStopped() || !index.isValid())
        return;
    // Whichever cell was chosen, name and section are in the first column.
    const QModelIndex first = index.sibling(index.row(), 0);
    // A row with a parent is a node of some variable and has no name to look up.
    if (first.parent().isValid())
        return;
    const QString section = first.data(Qt::UserRole).toString();
    const QString name = first.data().toString();
    const int frame = section == QStringLiteral("グローバル") ? -1 : m_frame;
    dialogs().information(m_host.window, m_session->wholeValue(frame, name), name);
}

// ---- breakpoints --------------------------------------------------------------------------

const std::vector<Breakpoint>& DebugController::breakpoints()
{
    syncBreakpointLines();
    return m_breakpoints;
}

void DebugController::toggleBreakpoint()
{
    // The XML pane is meant only when it has the focus; with the focus anywhere else, a dock for
    // instance, the XSL pane's cursor counts.
    const bool xml = QApplication::focusWidget() == m_host.xmlPane;
    TextPane* pane = xml ? m_host.xmlPane : m_host.xslPane;
    int line = 0, index = 0;
    pane->getCursorPosition(&line, &index);
    toggleBreakpointAt(xml ? Breakpoint::Pane::Xml : Breakpoint::Pane::Xsl, line + 1);
}

void DebugController::toggleBreakpointAt(Breakpoint::Pane pane, qsizetype line, const QString& file)
{
    // The search below compares line numbers, so the list has to match the text as it is now.
    syncBreakpointLines();
    qsizetype target = line;
    if (pane == Breakpoint::Pane::Xsl) {
        // Between instructions it goes to the next line that has one.
        TextPane* text = file.isEmpty() ? m_host.xslPane : m_viewer ? m_viewer->pane() : nullptr;
        const qsizetype moved =
            text ? debug::breakLine(debug::instructionLines(text->textUtf8()), line) : 0;
        if (moved > 0)
            target = moved;
    }
    const auto at = std::find_if(m_breakpoints.begin(), m_breakpoints.end(), [&](const Breakpoint& b) {
        // Both lines are tried: the target finds the breakpoint a click in between would land on,
        // and the clicked line finds one that edits have left on a line without an instruction.
        return b.pane == pane && b.file == file && (b.line == line || b.line == target);
    });
    if (at != m_breakpoints.end()) {
        m_breakpoints.erase(at);
    } else {
        Breakpoint b;
        b.pane = pane;
        b.line = target;
        b.file = file;
        m_breakpoints.push_back(b);
    }
    breakpointsChanged();
}

void DebugController::showViewerBreakpoints()
{
    if (!m_viewer)
        return;
    std::vector<DebugMarks::Line> lines;
    for (const Breakpoint& b : m_breakpoints)
        if (!b.file.isEmpty() && b.file == m_viewer->url())
            lines.push_back({b.line, b.enabled});
    m_viewer->marks()->setBreakpoints(lines);
}

void DebugController::removeBreakpoint(int row)
{
    // Synced before the erase, because marks and list are paired by position and would no longer
    // match after it.
    syncBreakpointLines();
    if (row < 0 || size_t(row) >= m_breakpoints.size())
        return;
    m_breakpoints.erase(m_breakpoints.begin() + row);
    breakpointsChanged();
}

void DebugController::breakpointItemChanged(QStandardItem* item)
{
    // Row numbers of the model are indexes into m_breakpoints, which holds only while the model is
    // not being refilled.
    if (m_filling || !item || item->row() < 0 || size_t(item->row()) >= m_breakpoints.size())
        return;
    Breakpoint& b = m_breakpoints[size_t(item->row())];
    if (item->column() == 0)
        b.enabled = item->checkState() == Qt::Checked;
    else if (item->column() == 2)
        b.condition = item->text().trimmed();
    breakpointsChanged();
}

// Pairs by order within each pane: the first XSL entry takes the first XSL mark, and so on. For a
// list of XSL 5, XML 3, XSL 9 with XSL marks at 6 and 10 and an XML mark at 3, the lines become 6,
// 3 and 10.
void DebugController::syncBreakpointLines()
{
    // The marks move with the text; the list follows them.
    const std::vector<qsizetype> xsl = m_xslMarks->breakpointLines();
    const std::vector<qsizetype> xml = m_xmlMarks->breakpointLines();
    size_t i = 0, j = 0;
    for (Breakpoint& b : m_breakpoints) {
        if (!b.file.isEmpty())
            continue;  // a module's lines never move: the viewer is read-only
        const std::vector<qsizetype>& lines = b.pane == Breakpoint::Pane::Xsl ? xsl : xml;
        size_t& k = b.pane == Breakpoint::Pane::Xsl ? i : j;
        if (k < lines.size() && lines[k] > 0)
            b.line = lines[k];
        // Counts on even when the mark gave no usable line. The entry then keeps its old line and
        // the following ones still meet their own marks.
        ++k;
    }
}

void DebugController::breakpointsChanged()
{
    std::vector<DebugMarks::Line> xsl, xml;
    m_filling = true;
    breakpointModel.removeRows(0, breakpointModel.rowCount());
    for (const Breakpoint& b : m_breakpoints) {
        // Added in list order, which syncBreakpointLines relies on to match marks to entries.
        if (b.file.isEmpty())
            (b.pane == Breakpoint::Pane::Xsl ? xsl : xml).push_back({b.line, b.enabled});
        const QString where = !b.file.isEmpty()            ? moduleName(b.file)
            : b.pane == Breakpoint::Pane::Xsl ? QStringLiteral("XSL")
                                              : QStringLiteral("XML");
        QList<QStandardItem*> row = rowOf({where, QString::number(b.line), b.condition});
        row[0]->setCheckable(true);
        row[0]->setCheckState(b.enabled ? Qt::Checked : Qt::Unchecked);
        row[2]->setEditable(true);
        breakpointModel.appendRow(row);
    }
    m_filling = false;
    m_xslMarks->setBreakpoints(xsl);
    m_xmlMarks->setBreakpoints(xml);
    showViewerBreakpoints();
    if (m_session)
        m_session->setBreakpoints(m_breakpoints);
    saveBreakpoints();
}

void DebugController::loadBreakpoints()
{
    // Set before the rest, since breakpointsChanged below saves under this path. With no path the
    // list ends up empty and the old marks are still cleared.
    m_breakpointsPath = m_host.xslPath ? m_host.xslPath() : QString();
    m_breakpoints.clear();
    if (!m_breakpointsPath.isEmpty()) {
        const QStringList rows = appSettings().value(settingsKey(m_breakpointsPath)).toStringList();
        for (const QString& r : rows) {
            // pane|line|enabled|condition; pane "xsl", "xml" or "module:" and the module's URL
            const QStringList f = r.split(u'|');
            if (f.size() < 4)
                continue;
            Breakpoint b;
            b.pane = f[0] == QStringLiteral("xml") ? Breakpoint::Pane::Xml : Breakpoint::Pane::Xsl;
            if (f[0].startsWith(QStringLiteral("module:")))
                b.file = QUrl::fromPercentEncoding(f[0].mid(7).toLatin1());
            b.line = f[1].toLongLong();
            b.enabled = f[2] == QStringLiteral("1");
            b.condition = f.mid(3).join(u'|');
            // An unreadable number converts to 0, so this check drops damaged rows as well.
            if (b.line > 0)
                m_breakpoints.push_back(b);
        }
    }
    breakpointsChanged();
}

void DebugController::saveBreakpoints()
{
    // A stylesheet without a path has no key to save under; its breakpoints last only as long as
    // the list does.
    if (m_breakpointsPath.isEmpty())
        return;
    QStringList rows;
    for (const Breakpoint& b : m_breakpoints)
        rows << QStringLiteral("%1|%2|%3|%4")
                    .arg(!b.file.isEmpty()
                             ? QStringLiteral("module:")
                                 + QString::fromLatin1(QUrl::toPercentEncoding(b.file))
                             : b.pane == Breakpoint::Pane::Xml ? QStringLiteral("xml")
                                                               : QStringLiteral("xsl"))
                    .arg(b.line)
                    .arg(b.enabled ? 1 : 0)
                    .arg(b.condition);
    QSettings settings = appSettings();
    // An empty list removes the key, so stylesheets without breakpoints leave no entry behind.
    if (rows.isEmpty())
        settings.remove(settingsKey(m_breakpointsPath));
    else
        settings.setValue(settingsKey(m_breakpointsPath), rows);
}

// ---- the rest of the window ---------------------------------------------------------------

bool DebugController::asksToEnd()
{
    return dialogs().okCancel(m_host.window, QStringLiteral("デバッグを終了しますか？"));
}

bool DebugController::eventFilter(QObject* watched, QEvent* event)
{
    // The window's filter stays on for the controller's life and never swallows an event, so
    // closing goes on once the run has ended.
    if (watched == m_host.window) {
        if (event->type() == QEvent::Close)
            endAndWait();  // the engine must not wait for a window that is gone
        return false;
    }
    if (!m_job)
        return false;
    if (event->type() == QEvent::KeyPress && editsText(static_cast<QKeyEvent*>(event))) {
        // Refusing swallows the key: the text stays as it is and the run goes on.
        if (!asksToEnd())
            return true;
        // The run ends before the key reaches the pane, so the change that follows finds no job
        // and does not end it again.
        endAndWait();
        return false;  // the edit goes on
    }
    if (event->type() == QEvent::Drop) {
        if (!asksToEnd()) {
            event->ignore();
            return true;
        }
        // After this the event passes on, and the drop is carried out by the pane.
        endAndWait();
    }
    return false;
}
