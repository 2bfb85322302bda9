// What the widget tests share: a program folder with the shipped data files, typing text that
// QTest::keyClicks cannot (it sends Latin-1 only), and the QApplication main, which keeps the
// tests out of the user's own folders.
#pragma once

#include "gui/main/Application.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace testsupport {

// The shipped data file, from the source tree.
inline QString dataFile(const char* name)
{
    return qEnvironmentVariable("TOLVANE_DATA_DIR") + QLatin1Char('/') + QLatin1String(name);
}

// Copies xsldic.xml and template.xml into dir, which then serves as the program folder.
inline QString makeProgramFolder(QTemporaryDir& dir)
{
    for (const char* f : {"xsldic.xml", "template.xml"})
        QFile::copy(dataFile(f), dir.filePath(QLatin1String(f)));
    return dir.path();
}

// Types text character by character, Japanese included.
inline void typeText(QWidget* w, const QString& text)
{
    for (QChar c : text)
        QTest::sendKeyEvent(QTest::Click, w, Qt::Key_unknown, QString(c), Qt::NoModifier);
}

// A document for the engine to touch in many ways: white-space text between the elements
// (what xsl:strip-space takes away), ids declared in the internal subset, keys to index.
inline const QString kListDocument = QStringLiteral(
    "<!DOCTYPE list [<!ATTLIST item id ID #IMPLIED>]>\n"
    "<list>\n"
    "  <item id=\"i3\" group=\"b\"><name>cherry</name>  <price>3</price></item>\n"
    "  <item id=\"i1\" group=\"a\"><name>apple</name>\n    <price>10</price></item>\n"
    "  <item id=\"i2\" group=\"b\"><name>banana</name> <price>2</price></item>\n"
    "  <note>  </note>\n"
    "</list>\n");
// Writes bytes to a new file name in dir; a test cannot go on without it.
inline QString writeFile(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes)
{
    const QString path = dir.filePath(name);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

// Each test starts its window as a first start: what an earlier window remembered is dropped.
inline void forgetWindowSettings()
{
    QSettings s(QStringLiteral("Tolvane"), QStringLiteral("Tolvane"));
    for (const char* group : {"window", "panes", "recent", "files", "live"})
        s.remove(QLatin1String(group));
    s.sync();
}

// Settings of this process alone, so that suites running side by side do not meet there.
inline void useOwnSettingsFolder()
{
    static QTemporaryDir dir;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.path());
}

}  // namespace testsupport

// A test main with the application set up as the program sets it up.
#define TOLVANE_GUI_TEST_MAIN(TestClass)                                                           \
    int main(int argc, char** argv)                                                                \
    {                                                                                              \
        QStandardPaths::setTestModeEnabled(true);                                                  \
        QApplication app(argc, argv);                                                              \
        testsupport::useOwnSettingsFolder();                                                       \
        setUpApplication(app);                                                                     \
        TestClass t;                                                                               \
        return QTest::qExec(&t, argc, argv);                                                       \
    }
