/*
 * Docks the messages panel and routes messages between it, the two panes and the settings. A run's
 * rows replace the former ones and become margin marks, while refused requests and recovery
 * trouble are added to the rows already there. Activating a row leads back to its pane and line.
 * The set of refused addresses lasts from one show() to the next.
 */
#include "gui/main/MessagesAttachment.h"

#include "core/recovery/Recovery.h"
#include "core/ui/Settings.h"
#include "gui/main/MessagePanel.h"
#include "gui/main/Workspace.h"
#include "gui/panes/EditorFeatures.h"
#include "gui/panes/GoToLine.h"
#include "gui/panes/TextPane.h"

#include <QAction>
#include <QMainWindow>
#include <QMenu>
#include <QTimer>
#include <QUrl>

#include <algorithm>

MessagesAttachment::MessagesAttachment(Workspace& w, QMenu* viewMenu, QObject* parent)
    : QObject(parent), m_w(w), m_panel(new MessagePanel(w.mainWindow()))
{
    QMainWindow* window = w.mainWindow();
    m_panel->setAllowedAreas(Qt::BottomDockWidgetArea);
    window->addDockWidget(Qt::BottomDockWidgetArea, m_panel);
    // Hidden until asked for: the panes keep the window's whole client area.
    m_panel->setVisible(appSettings().value(QStringLiteral("messages/visible"), false).toBool());
    connect(m_panel, &MessagePanel::messageActivated, this,
            [this](const MessageRow& row) { goTo(row); });

    m_view = m_panel->toggleViewAction();
    m_view->setText(QStringLiteral("メッセージ"));
    m_view->setObjectName(QStringLiteral("mnuViewMessages"));
    viewMenu->addAction(m_view);
    // Connected after the visibility was restored, so restoring it writes nothing. The action
    // follows the dock, so closing the panel by its own button is remembered too.
    connect(m_view, &QAction::toggled, this, [](bool shown) {
        appSettings().setValue(QStringLiteral("messages/visible"), shown);
    });

    // Window-wide, but not in a menu: the keys work with the panel hidden too.
    m_next = new QAction(window);
    m_next->setObjectName(QStringLiteral("mnuNextMessage"));
    m_next->setShortcut(QKeySequence(Qt::Key_F8));
    m_previous = new QAction(window);
    m_previous->setObjectName(QStringLiteral("mnuPreviousMessage"));
    m_previous->setShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F8));
    window->addAction(m_next);
    window->addAction(m_previous);
    connect(m_next, &QAction::triggered, this, [this] { m_panel->step(1); });
    connect(m_previous, &QAction::triggered, this, [this] { m_panel->step(-1); });
}

void MessagesAttachment::show(MessageList rows)
{
    // A new run begins: an address refused before may be reported once more.
    m_refusedShown.clear();
    // The order matters: the stylesheet pane is 0 and the XML pane 1, so the bool xml below serves
    // as the index into both arrays.
    TextPane* panes[2] = {m_w.xslPane(), m_w.xmlPane()};
    for (TextPane* pane : panes)
        pane->clearMarks();
    int marked[2] = {0, 0};
    for (const MessageRow& r : rows) {
        // Only warnings and errors with a line in one of the two panes get a mark; the other rows
        // appear in the panel alone.
        if (r.line <= 0 || r.kind == MessageRow::Kind::Message
            || (r.target != MessageRow::Target::Xml && r.target != MessageRow::Target::Xsl))
            continue;
        const bool xml = r.target == MessageRow::Target::Xml;
        if (marked[xml]++ < MessageModel::kShownRows)
            panes[xml]->markLine(r.line - 1,
                                 r.kind == MessageRow::Kind::Error ? TextPane::Mark::Error
                                                                   : TextPane::Mark::Warning,
                                 r.text.left(MessageModel::kShownText));
    }
    // Moved last, because the loop above still reads the rows.
    m_panel->setMessages(std::move(rows));
}

void MessagesAttachment::goTo(const MessageRow& row)
{
    TextPane* pane = row.target == MessageRow::Target::Xml ? m_w.xmlPane()
        : row.target == MessageRow::Target::Xsl            ? m_w.xslPane()
                                                           : nullptr;
    // Rows about the output or a file have no pane to go to, so activating one does nothing here.
    if (!pane)
        return;
    // Without a line the caret stays put and the pane only gets the focus. A line without a column
    // leads to column 1.
    if (row.line > 0)
        editor::goToLine(pane)->goTo(row.line, std::max<qsizetype>(row.column, 1));
    pane->setFocus(Qt::OtherFocusReason);
    // The view that asked may take the focus back while its click ends.
    QTimer::singleShot(0, pane, [pane] { pane->setFocus(Qt::OtherFocusReason); });
}

void MessagesAttachment::refused(const QUrl& url)
{
    // A page rendered again asks again: one row per address and run.
    const QString address = url.toString();
    if (m_refusedShown.contains(address))
        return;
    m_refusedShown.insert(address);
    MessageRow row;
    row.kind = MessageRow::Kind::Warning;
    row.target = MessageRow::Target::Output;
    row.text = QStringLiteral("外部への要求を拒否しました: ") + address;
    m_panel->addMessages({row});
}

void MessagesAttachment::watchRecovery(Recovery& recovery)
{
    // Both connections below keep a copy of this helper. Its reference to recovery holds because
    // only recovery's own signals call it, and the file path is read anew for each row.
    auto note = [this, &recovery](MessageRow::Kind kind, const QString& text) {
        MessageRow row;
        row.kind = kind;
        row.target = MessageRow::Target::File;
        row.file = recovery.filePath();
        row.text = text;
        m_panel->addMessages({row});
        m_panel->show();
    };
    connect(&recovery, &Recovery::snapshotsFail, this, [note](const QString& reason) {
        note(MessageRow::Kind::Warning,
             QStringLiteral("復元用の保存に失敗しました: %1 (保存し直すまで、異常終了すると"
                            "変更が失われます。保存は続けて試みます)")
                 .arg(reason));
    });
    // The good news is a plain message, not a warning, but it too opens the panel.
    connect(&recovery, &Recovery::snapshotsWork, this, [note] {
        note(MessageRow::Kind::Message, QStringLiteral("復元用の保存がまたできるようになりました。"));
    });
}
