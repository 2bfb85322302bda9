/*
 * Gives commands one place to reach the user through, with a replaceable layer behind it. The base
 * methods here answer without showing anything.
 */
#include "core/ui/DialogService.h"

#include <QEventLoop>
#include <QFutureWatcher>

#include <cstdlib>

namespace {

// Neither pointer owns its service, which must outlive its registration.
DialogService* g_default = nullptr;
DialogService* g_override = nullptr;

}  // namespace

QString applicationTitle()
{
    return QStringLiteral("Tolvane");
}

bool DialogService::waitWithProgress(QObject*, const QString&, const QString&,
                                     const QFuture<void>& work)
{
    if (!work.isFinished()) {
        QEventLoop loop;
        QFutureWatcher<void> watcher;
        // Connected before setFuture, so that the end of the work cannot be missed.
        QObject::connect(&watcher, &QFutureWatcherBase::finished, &loop, &QEventLoop::quit);
        watcher.setFuture(work);
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    }
    return true;
}

int DialogService::listChoice(QObject*, const QString&, const QStringList&, const QString&)
{
    return -1;
}

DialogService& dialogs()
{
    if (g_override)
        return *g_override;
    // A command that asks before the user interface installed its layer is a programming
    // error; there is nobody to ask.
    if (!g_default)
        std::abort();
    return *g_default;
}

void setDialogService(DialogService* service)
{
    // Null removes the override, and dialogs() falls back to the default.
    g_override = service;
}

void setDefaultDialogService(DialogService* service)
{
    g_default = service;
}
