// Pure helpers of the file dialog class and the file commands.
#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

namespace files {

// The platform's path separators: on Windows "\" and ":" end a folder part, elsewhere "/".
QChar pathSeparator();

// "a|b|c" -> "a\0b\0c\0"; the dialog sees it with its own terminating NUL as well.
QString FilterToNulls(QStringView filter);

// The folder part of a path, without a trailing separator: up to the last separator (on Windows
// also ":"), "" when there is none.
QString DirectoryOf(QStringView path);

// From 1-based `start` up to (not including) `delimiter` or the end. A start below 1 becomes 1
// and is written back; a start past the end gives "".
QString TakeUntil(QStringView text, qsizetype& start, QChar delimiter);

// The path rebuilt from the long (on-disk) names of its components; components that are not
// found add nothing; a path without separators comes back unchanged; "" on any error.
QString ToLongPathName(const QString& path);

// Filter pairs "desc|pattern|desc|pattern" -> dialog name filters "desc (pattern)".
QStringList filterPairs(QStringView filter);

// A file exists: it exists and is not a folder. Hidden files count as existing.
enum class Existence { Absent, Exists, Unknown };
Existence fileExists(const QString& path);

}  // namespace files
