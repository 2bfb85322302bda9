/*
 * A search row that does no searching itself: buttons and keys emit findRequested with the typed
 * text and a flag that is true for backwards, and whoever searches reports back through
 * setNotFound. Closing hides the bar first and then emits closed. One event filter on all child
 * widgets handles the keys, so Escape and Tab act alike wherever the focus is.
 */
#include "gui/result/LongLineFindBar.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>

LongLineFindBar::LongLineFindBar(QWidget* parent) : QWidget(parent)
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(4, 2, 4, 2);
    layout->addWidget(new QLabel(QStringLiteral("検索:"), this));
    m_edit = new QLineEdit(this);
    m_edit->setAccessibleName(QStringLiteral("検索する文字列"));
    layout->addWidget(m_edit, 1);
    // Each call also appends to the layout, so the order of calls is the order on screen.
    const auto button = [this, layout](const QString& caption, const QString& tip) {
        auto* b = new QToolButton(this);
        b->setText(caption);
        b->setToolTip(tip);
        layout->addWidget(b);
        return b;
    };
    // The same buttons as the panes' find bar.
    QToolButton* prev = button(QStringLiteral("↑"), QStringLiteral("前を検索 (Shift+F3)"));
    QToolButton* next = button(QStringLiteral("↓"), QStringLiteral("次を検索 (F3)"));
    m_note = new QLabel(this);
    layout->addWidget(m_note);
    QToolButton* close = button(QStringLiteral("×"), QStringLiteral("閉じる (Esc)"));
    connect(prev, &QToolButton::clicked, this, [this] { emit findRequested(needle(), true); });
    connect(next, &QToolButton::clicked, this, [this] { emit findRequested(needle(), false); });
    connect(close, &QToolButton::clicked, this, [this] {
        hide();
        emit closed();
    });
    // The captions are bare symbols, so a screen reader is given the tooltip's words instead.
    for (QToolButton* b : {prev, next, close})
        b->setAccessibleName(b->toolTip());
    // Must follow the creation of all children, since findChildren sees only those that exist by
    // now.
    for (QWidget* w : findChildren<QWidget*>())
        w->installEventFilter(this);
    // textEdited fires for the user's typing and not for setText; the old result no longer fits
    // the changed text.
    connect(m_edit, &QLineEdit::textEdited, this, [this] { setNotFound(false); });
}

QString LongLineFindBar::needle() const
{
    return m_edit->text();
}

void LongLineFindBar::open(const QString& preset)
{
    // An empty preset keeps the last search text, and selecting it lets typing replace it.
    if (!preset.isEmpty())
        m_edit->setText(preset);
    show();
    m_edit->selectAll();
    m_edit->setFocus();
}

QString LongLineFindBar::note() const
{
    return m_note->text();
}

void LongLineFindBar::setNotFound(bool notFound)
{
    m_note->setText(notFound ? QStringLiteral("見つかりません") : QString());
}

void LongLineFindBar::keyPressEvent(QKeyEvent* e)
{
    // What a field or button leaves unhandled stops here, as in the panes' find bar.
    e->accept();
}

bool LongLineFindBar::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::KeyPress)
        return QWidget::eventFilter(watched, event);
    auto* e = static_cast<QKeyEvent*>(event);
    // Tab circles within the bar, and the key is consumed even when nothing can take the focus.
    if (e->key() == Qt::Key_Tab || e->key() == Qt::Key_Backtab) {
        QList<QWidget*> chain;
        for (QWidget* w : findChildren<QWidget*>())
            if (w->isVisibleTo(this) && (w->focusPolicy() & Qt::TabFocus))
                chain << w;
        const qsizetype n = chain.size();
        if (n > 0) {
            const qsizetype at = chain.indexOf(qobject_cast<QWidget*>(watched));
            const bool forward = e->key() == Qt::Key_Tab && !e->modifiers().testFlag(Qt::ShiftModifier);
            // Adding n - 1 steps back without a negative remainder: with 4 widgets, back from 0 is
            // (0 + 3) % 4 = 3, and forward from 3 is 0. A widget outside the chain leads to the
            // first.
            chain[at < 0 ? 0 : (at + (forward ? 1 : n - 1)) % n]->setFocus(Qt::TabFocusReason);
        }
        return true;
    }
    if (e->key() == Qt::Key_Escape) {
        hide();
        emit closed();
        return true;
    }
    // Buttons keep their own handling of the other keys, such as Space to press; the search keys
    // below belong to the field.
    if (watched != m_edit)
        return QWidget::eventFilter(watched, event);
    switch (e->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_F3:
        emit findRequested(needle(), e->modifiers().testFlag(Qt::ShiftModifier));
        return true;
    case Qt::Key_Escape:
        hide();
        emit closed();
        return true;
    default:
        // False lets the key go on to the field, without which nothing could be typed.
        return false;
    }
}
