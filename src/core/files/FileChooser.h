// Ready-made file questions for the commands: a full path, or "" when nothing was chosen.
#pragma once

#include <QString>

class QObject;

namespace files {

// Kinds: 1 open XML, 2 open stylesheet, 3 save XML, 4 name a new stylesheet, 6 save stylesheet.
// Any other kind: "" without a dialog.
QString ChooseFile(int kind, QObject* owner, const QString& programFolder);
// Where ChooseFile's dialogs start. A program folder the user can write is a copy of the program
// in a folder of its own, kept as the starting place; an installed program's folder holds only
// its own data files, so there the folder of the last file opened or saved, else home.
QString dialogStartFolder(const QString& programFolder, bool programFolderWritable,
                          const QString& lastFileUsed, const QString& home);
// Called after a file was opened or saved.
void rememberFileUsed(const QString& path);
QString lastFileUsed();

// The result window's question for the file to save the result in.
QString ChooseResultFile(QObject* owner);

}  // namespace files
