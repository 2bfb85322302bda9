// Ready-made file questions for the commands: a full path, or "" when nothing was chosen.
#pragma once

#include <QString>

class QObject;

namespace files {

// Kinds: 1 open XML, 2 open stylesheet, 3 save XML, 4 name a new stylesheet, 6 save stylesheet.
// Any other kind: "" without a dialog.
QString ChooseFile(int kind, QObject* owner, const QString& programFolder);
// The result window's question for the file to save the result in.
QString ChooseResultFile(QObject* owner);

}  // namespace files
