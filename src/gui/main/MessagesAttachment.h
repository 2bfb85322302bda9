// The messages panel attached to the window: the dock and its entry in 表示, F8 and Shift+F8,
// the panes' margin marks of the rows, going to a row's place, and the preview's refused
// requests as rows of their own.
#pragma once

#include "core/ui/MessageList.h"

#include <QObject>
#include <QSet>
#include <QString>

class MessagePanel;
class QAction;
class QMenu;
class QUrl;
class Recovery;
class Workspace;

class MessagesAttachment : public QObject {
    Q_OBJECT
public:
    // Docks the panel at the bottom of the window (shown as it was left) and adds its entry
    // to viewMenu.
    MessagesAttachment(Workspace& w, QMenu* viewMenu, QObject* parent = nullptr);

    MessagePanel* panel() const { return m_panel; }
    QAction* viewAction() const { return m_view; }
    QAction* nextAction() const { return m_next; }
    QAction* previousAction() const { return m_previous; }

    // The rows replace the last run's, in the panel and as the panes' margin marks.
    void show(MessageList rows);
    // The pane a message names gets the focus, the caret its place.
    void goTo(const MessageRow& row);
    // A request of the preview's page that was refused: one row per address and run.
    void refused(const QUrl& url);
    // The recovery snapshots failing, and working again, as rows on the recovery file, the
    // panel shown: the user must not believe the texts are kept when they are not.
    void watchRecovery(Recovery& recovery);

private:
    Workspace& m_w;
    MessagePanel* m_panel;
    QAction* m_view = nullptr;
    QAction* m_next = nullptr;
    QAction* m_previous = nullptr;
    QSet<QString> m_refusedShown;  // addresses the preview was refused since the last run
};
