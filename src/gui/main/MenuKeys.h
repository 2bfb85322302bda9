// The menus from the keyboard without mnemonics in their captions (the captions stay as they
// are): Alt+letter opens a menu, F10 goes to the menu bar.
#pragma once

#include <QKeySequence>

#include <utility>
#include <vector>

class QMainWindow;
class QMenu;

// F10 opens the first menu for arrow-key travel along the bar, except while an action of the
// window named "mnuStepOver" (the debugger's step, F10 while stopped) is enabled.
void installMenuKeys(QMainWindow* window, const std::vector<std::pair<QKeySequence, QMenu*>>& menus);
