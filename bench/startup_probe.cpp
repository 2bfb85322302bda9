// Preloaded into the real executable by `tolvane_bench startup`: notes when QApplication is
// made, when the main window gets its first Show event and when its first paint is over, on
// CLOCK_MONOTONIC, prints the three times and ends the process.

#include <QCoreApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {

long long nowNs()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (long long)ts.tv_sec * 1000000000LL + ts.tv_nsec;
}

bool inMainWindow(QObject* o)
{
    if (!o->isWidgetType())
        return false;
    const QWidget* top = static_cast<QWidget*>(o)->window();
    return top && top->inherits("frmMain");
}

class Probe : public QObject {
public:
    long long app = 0;
    long long shown = 0;
    bool painting = false;

    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (e->type() == QEvent::Show && !shown && o->inherits("frmMain")) {
            shown = nowNs();
        } else if (e->type() == QEvent::Paint && shown && !painting && inMainWindow(o)) {
            // Reported once the whole paint pass that this event begins is over.
            painting = true;
            QTimer::singleShot(0, [this] {
                std::printf("tolvane-probe app=%lld show=%lld painted=%lld\n", app, shown, nowNs());
                std::fflush(stdout);
                std::_Exit(0);
            });
        }
        return false;
    }
};

void install()
{
    const long long t = nowNs();
    auto* probe = new Probe;
    probe->app = t;
    QCoreApplication::instance()->installEventFilter(probe);
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(install)
