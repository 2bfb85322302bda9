// The program ends when its last visible window goes, however it goes (closed, hidden,
// destroyed), and never runs on without one. Qt's own rule reacts to close events only.
#pragma once

#include <functional>

class QWidget;

namespace quitrule {

// The windows that keep the program alive: the main window and the result window.
void watch(QWidget* window);
// True while a watched window is visible.
bool anyWindowVisible();
// What ending the program does (QCoreApplication::quit unless replaced, as tests do).
void setQuitAction(std::function<void()> quit);

}  // namespace quitrule
