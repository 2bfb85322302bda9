/*
 * Tests in turn what the web engine needs to start and returns the first obstacle as a message for
 * the user, or an empty string when none is found. The display platform and the engine's two
 * installed files are looked at on every system. On Linux the sandbox follows, with a forked child
 * as the last and costliest test. No result is kept, so each call reads the environment and the
 * disk again.
 */
#include "gui/preview/PreviewStart.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QLibraryInfo>
#include <QStringList>

#include <cerrno>

#ifdef Q_OS_LINUX
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace preview {

namespace {

// The variable counts by being set, whatever its value: 0 or an empty value also makes this true.
bool sandboxSwitchedOff()
{
    if (qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX"))
        return true;
    const QStringList flags =
        qEnvironmentVariable("QTWEBENGINE_CHROMIUM_FLAGS").split(u' ', Qt::SkipEmptyParts);
    // Whole words are compared, so "--a --no-sandbox" matches and "--no-sandbox-x" does not.
    return flags.contains(QStringLiteral("--no-sandbox"));
}

#ifdef Q_OS_LINUX
// The engine's sandbox needs a user namespace; where none can be made (a container, a kernel
// setting) its start aborts. A child tries, as the engine would.
bool userNamespacesWork()
{
    const pid_t child = ::fork();
    if (child < 0)
        return false;
    // A new namespace stays with the process that makes it, so only the child enters one. _exit
    // skips the exit handlers and buffer flushing inherited from the parent.
    if (child == 0)
        ::_exit(::unshare(CLONE_NEWUSER) == 0 ? 0 : 1);
    int status = 0;
    // A signal may interrupt the wait, which is then repeated: giving up would report a failure
    // and leave the child unreaped.
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR)
            return false;
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}
#endif

QString helperPath()
{
    // A variable set to nothing counts as unset and gives Qt's own folder.
    const QString set = qEnvironmentVariable("QTWEBENGINE_PROCESS_PATH");
    if (!set.isEmpty())
        return set;
    return QLibraryInfo::path(QLibraryInfo::LibraryExecutablesPath)
        + QStringLiteral("/QtWebEngineProcess");
}

QString resourcesPath()
{
    const QString set = qEnvironmentVariable("QTWEBENGINE_RESOURCES_PATH");
    if (!set.isEmpty())
        return set;
    return QLibraryInfo::path(QLibraryInfo::DataPath) + QStringLiteral("/resources");
}

const char* const kWithoutSandbox =
    "サンドボックスなしで表示してよければ、環境変数 QTWEBENGINE_DISABLE_SANDBOX=1 を設定して"
    "起動し直してください。";

}  // namespace

QString startRefusal()
{
    const QString platform = QGuiApplication::platformName();
    if (platform == QLatin1String("minimal"))
        return QStringLiteral("画面を描けない表示環境 (%1) では、プレビューは表示できません。"
                              "通常の画面 (xcb、wayland) で起動してください。")
            .arg(platform);
    const QString helper = helperPath();
    if (!QFileInfo(helper).isExecutable())
        return QStringLiteral("ウェブエンジンの補助プログラム %1 がありません。"
                              "パッケージ libqt6webenginecore6-bin をインストールしてください。")
            .arg(helper);
    const QString pak = resourcesPath() + QStringLiteral("/qtwebengine_resources.pak");
    if (!QFileInfo::exists(pak))
        return QStringLiteral("ウェブエンジンのデータ %1 がありません。"
                              "パッケージ libqt6webengine6-data をインストールしてください。")
            .arg(pak);
#ifdef Q_OS_LINUX
    if (sandboxSwitchedOff())
        return QString();
    // Asked before the namespace test, which root can pass although the engine still refuses root
    // its sandbox.
    if (::geteuid() == 0)
        return QStringLiteral("管理者 (root) として実行しているため、プレビューを表示できません。"
                              "ウェブエンジンは root ではサンドボックスを使えません。"
                              "一般のユーザーで起動してください。")
            + QString::fromUtf8(kWithoutSandbox);
    if (!userNamespacesWork())
        return QStringLiteral("この環境ではユーザー名前空間を作れないため、ウェブエンジンの"
                              "サンドボックスが動かず、プレビューを表示できません。"
                              "ユーザー名前空間を有効にする (sysctl "
                              "kernel.unprivileged_userns_clone=1 など) か、")
            + QString::fromUtf8(kWithoutSandbox);
#endif
    return QString();
}

}  // namespace preview
