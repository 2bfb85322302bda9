// Programs we start: they begin with the signal dispositions any program expects, and a
// failure to start them is said in words.
#pragma once

#include <QString>

#include <functional>

class QObject;

// Run in a child between fork and exec. An ignored signal stays ignored across exec, and we
// ignore SIGXFSZ for ourselves: the child gets it back at its default, unblocked.
void restoreDefaultSignals();

// Opens file in the desktop's browser through xdg-open. failed(reason) is called on context's
// thread when it could not be opened (no xdg-open, no browser, the opener failed); never when
// it was.
void openInBrowser(const QString& file, QObject* context,
                   const std::function<void(const QString& reason)>& failed);
