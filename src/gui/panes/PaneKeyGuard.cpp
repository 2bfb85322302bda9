#include "gui/panes/PaneKeyGuard.h"

#include <QEvent>
#include <QKeyEvent>
#include <QKeySequence>
#include <QObject>
#include <QWidget>

namespace {

class PaneKeyGuard : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* e) override
    {
        if (e->type() != QEvent::KeyPress)
            return QObject::eventFilter(watched, e);
        const auto* key = static_cast<QKeyEvent*>(e);
        const Qt::KeyboardModifiers mods = key->modifiers();
        const bool alt = mods.testFlag(Qt::AltModifier);
        const bool ctrl = mods.testFlag(Qt::ControlModifier);
        // Ctrl+Alt together is AltGr on Windows, which types characters such as "@".
        if (alt == ctrl)
            return false;
        const QString text = key->text();
        if (text.isEmpty())
            return false;
        for (const QChar c : text) {
            if (!c.isPrint())
                return false;
        }
        // The pane's own editing keys (Ctrl+C, Ctrl+Z, ...) come with their letter as text
        // on some platforms.
        for (int k = QKeySequence::HelpContents; k <= QKeySequence::Cancel; ++k) {
            if (key->matches(QKeySequence::StandardKey(k)))
                return false;
        }
        e->accept();
        return true;
    }
};

}  // namespace

void guardPaneKeys(QWidget* pane)
{
    pane->installEventFilter(new PaneKeyGuard(pane));
}
