// The XML and stylesheet file commands of the main window.
#pragma once

#include "core/ui/Workbench.h"

#include <QString>

namespace files {

void xmlOpen(Workbench& wb);
// The second half of the open commands, for a path that is already known (the command line).
void xmlOpenPath(Workbench& wb, const QString& path);
void xslOpenPath(Workbench& wb, const QString& path);
void xmlSaveWithName(Workbench& wb);
void xslOpen(Workbench& wb);
void xslNew(Workbench& wb);
// index 0: save over the held file (asks for a name when none is held); 1: save under a name.
void xslSave(Workbench& wb, int index);
void loadTemplate(Workbench& wb);

// "ファイルの書き込みに失敗しました。" and, on a line of its own, the system's reason.
QString writeFailedMessage(const QString& reason);

}  // namespace files
