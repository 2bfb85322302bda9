/*
 * Installs window-wide shortcuts that activate entries of the menu bar: one for each given menu,
 * and F10 for the first entry that is visible and enabled. F10 is shared with the step action,
 * which is looked up once, so that action must already exist under the window when this is called.
 */
#include "gui/main/MenuKeys.h"

#include <QAction>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QShortcut>

void installMenuKeys(QMainWindow* window, const std::vector<std::pair<QKeySequence, QMenu*>>& menus)
{
    QMenuBar* bar = window->menuBar();
    for (const auto& [keys, menu] : menus) {
        auto* open = new QShortcut(keys, window);
        QObject::connect(open, &QShortcut::activated, bar,
                         [bar, menu = menu] { bar->setActiveAction(menu->menuAction()); });
    }
    auto* f10 = new QShortcut(QKeySequence(Qt::Key_F10), window);
    QObject::connect(f10, &QShortcut::activated, bar, [bar] {
        const QList<QAction*> actions = bar->actions();
        for (QAction* a : actions)
            if (a->isVisible() && a->isEnabled()) {
                bar->setActiveAction(a);
                return;
            }
    });
    // Two live shortcuts on one key would both stay silent: ours gives way to the step.
    if (auto* step = window->findChild<QAction*>(QStringLiteral("mnuStepOver"))) {
        // QAction::changed also comes for other properties than the enabled state; setting the
        // same state again does no harm.
        const auto follow = [f10, step] { f10->setEnabled(!step->isEnabled()); };
        QObject::connect(step, &QAction::changed, f10, follow);
        // Sets the starting state, since the signal only tells of later changes.
        follow();
    }
}
