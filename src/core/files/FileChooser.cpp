#include "core/files/FileChooser.h"

#include "core/files/clsCDFile.h"

#include <QDir>
#include <QFileInfo>

namespace files {

namespace {

// Neither question of the program lets the dialog ask before overwriting or insist that the
// file exist; the commands ask where they ask at all.
constexpr std::int32_t kChooserFlags = OFN_HIDEREADONLY | OFN_NOCHANGEDIR;

// "" for anything but a choice: a cancel, a failed dialog, a failed step.
QString chosenName(const clsCDFile& cd)
{
    return cd.errorNumber() != 0 ? QString() : cd.FileName();
}

QString g_lastFileUsed;

}  // namespace

QString dialogStartFolder(const QString& programFolder, bool programFolderWritable,
                          const QString& lastFileUsed, const QString& home)
{
    if (programFolderWritable)
        return programFolder;
    if (!lastFileUsed.isEmpty())
        return QFileInfo(lastFileUsed).absolutePath();
    return home;
}

void rememberFileUsed(const QString& path)
{
    g_lastFileUsed = path;
}

QString lastFileUsed()
{
    return g_lastFileUsed;
}

QString ChooseFile(int kind, QObject* owner, const QString& programFolder)
{
    try {
        clsCDFile cd;
        cd.setInitDir(dialogStartFolder(programFolder, QFileInfo(programFolder).isWritable(),
                                        g_lastFileUsed, QDir::homePath()));
        cd.setCancelError(true);
        cd.setHWnd(owner);
        cd.setFlags(kChooserFlags);
        switch (kind) {
        case 1:
            cd.setFilter(QStringLiteral("XML ﾌｧｲﾙ|*.XML"));
            cd.setDefaultExt(QStringLiteral("XML"));
            cd.ShowOpen();
            break;
        case 2:
            cd.setFilter(QStringLiteral("XSL ﾌｧｲﾙ|*.XSL;*.XSLT"));
            cd.setDefaultExt(QStringLiteral("XSL"));
            cd.ShowOpen();
            break;
        case 3:
            cd.setDefaultExt(QStringLiteral("XML"));
            cd.ShowSave();
            break;
        case 4:
            // The open dialog names the new file, so it must take a name not there yet.
            cd.setFilter(QStringLiteral("XSL ﾌｧｲﾙ|*.XSL"));
            cd.setDefaultExt(QStringLiteral("XSL"));
            cd.setAcceptNonExisting(true);
            cd.ShowOpen();
            break;
        case 6:
            cd.setDefaultExt(QStringLiteral("XSL"));
            cd.ShowSave();
            break;
        default:
            return QString();
        }
        return chosenName(cd);
    } catch (...) {
        return QString();
    }
}

QString ChooseResultFile(QObject* owner)
{
    try {
        clsCDFile cd;
        cd.setCancelError(true);
        cd.setHWnd(owner);
        cd.setFlags(kChooserFlags);
        cd.setFilter(QStringLiteral("html ﾌｧｲﾙ|*.html"));
        cd.setDefaultExt(QStringLiteral("html"));
        cd.setAcceptNonExisting(true);
        cd.ShowOpen();
        return chosenName(cd);
    } catch (...) {
        return QString();
    }
}

}  // namespace files
