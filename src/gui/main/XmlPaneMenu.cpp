/*
 * Takes over the XML pane's context-menu events with an event filter, builds a fresh menu for each
 * from the pane's standard entries, and copies the XPath of the element at the caret when asked.
 */
#include "gui/main/XmlPaneMenu.h"

#include "core/text/XmlTextPaths.h"
#include "gui/panes/TextPane.h"

#include <QAction>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QMenu>

#include <memory>

XmlPaneMenu::XmlPaneMenu(TextPane* pane, QObject* parent) : QObject(parent), m_pane(pane)
{
    pane->installEventFilter(this);
}

QMenu* XmlPaneMenu::create()
{
    QMenu* menu = m_pane->createStandardContextMenu();
    menu->addSeparator();
    QAction* copy = menu->addAction(QStringLiteral("XPathをコピー"));
    copy->setObjectName(QStringLiteral("mnuCopyXPath"));
    connect(copy, &QAction::triggered, this, &XmlPaneMenu::copyXPathAtCaret);
    if (extend)
        extend(menu);
    return menu;
}

void XmlPaneMenu::copyXPathAtCaret()
{
    const QString path = editing::elementPathAt(m_pane->text(), m_pane->selStart());
    if (!path.isEmpty())
        QGuiApplication::clipboard()->setText(path);
}

bool XmlPaneMenu::eventFilter(QObject* watched, QEvent* e)
{
    if (e->type() != QEvent::ContextMenu)
        return QObject::eventFilter(watched, e);
    // The unique_ptr deletes the menu once exec returns; the true below keeps the pane from
    // opening its own menu as well.
    std::unique_ptr<QMenu> menu(create());
    menu->exec(static_cast<QContextMenuEvent*>(e)->globalPos());
    return true;
}
