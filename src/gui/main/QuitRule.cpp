#include "gui/main/QuitRule.h"

#include <QCoreApplication>
#include <QEvent>
#include <QList>
#include <QPointer>
#include <QTimer>
#include <QWidget>

namespace quitrule {

namespace {

QList<QPointer<QWidget>>& watched()
{
    static QList<QPointer<QWidget>> windows;
    return windows;
}

std::function<void()>& quitAction()
{
    static std::function<void()> quit = [] { QCoreApplication::quit(); };
    return quit;
}

bool g_checkPending = false;
bool g_quitAsked = false;  // until a window shows again

void checkSoon()
{
    if (g_checkPending)
        return;
    g_checkPending = true;
    // After the event that hid or closed a window has been handled to its end: a close that
    // is answered with Cancel leaves the window shown.
    QTimer::singleShot(0, QCoreApplication::instance(), [] {
        g_checkPending = false;
        if (!g_quitAsked && !anyWindowVisible()) {
            g_quitAsked = true;
            quitAction()();
        }
    });
}

class Watcher : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject*, QEvent* e) override
    {
        switch (e->type()) {
        case QEvent::Show:
            g_quitAsked = false;
            break;
        case QEvent::Close:
        case QEvent::Hide:
        case QEvent::Destroy:
            checkSoon();
            break;
        default:
            break;
        }
        return false;
    }
};

}  // namespace

void watch(QWidget* window)
{
    static Watcher* watcher = new Watcher(QCoreApplication::instance());
    watched().removeAll(nullptr);
    watched().append(window);
    window->installEventFilter(watcher);
    // Destroyed without a hide (deleted while shown): the pointer is null by the check.
    QObject::connect(window, &QObject::destroyed, watcher, [] { checkSoon(); });
}

bool anyWindowVisible()
{
    watched().removeAll(nullptr);
    for (const QPointer<QWidget>& w : watched())
        if (w->isVisible())
            return true;
    return false;
}

void setQuitAction(std::function<void()> quit)
{
    quitAction() = std::move(quit);
}

}  // namespace quitrule
