// What the program remembers between starts: one settings file, "Tolvane"/"Tolvane".
#pragma once

#include <QSettings>

inline QSettings appSettings()
{
    return QSettings(QStringLiteral("Tolvane"), QStringLiteral("Tolvane"));
}
