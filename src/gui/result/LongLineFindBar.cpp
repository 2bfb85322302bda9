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
    const auto button = [this, layout](const QString& caption, const QString& tip) {
        auto* b = new QToolButton(this);
        b->setText(caption);
        b->setToolTip(tip);
        layout->addWidget(b);
        return b;
    };
    QToolButton* prev = button(QStringLiteral("前へ"), QStringLiteral("前を検索 (Shift+F3)"));
    QToolButton* next = button(QStringLiteral("次へ"), QStringLiteral("次を検索 (F3)"));
    m_note = new QLabel(this);
    layout->addWidget(m_note);
    QToolButton* close = button(QStringLiteral("×"), QStringLiteral("閉じる (Esc)"));
    connect(prev, &QToolButton::clicked, this, [this] { emit findRequested(needle(), true); });
    connect(next, &QToolButton::clicked, this, [this] { emit findRequested(needle(), false); });
    connect(close, &QToolButton::clicked, this, [this] {
        hide();
        emit closed();
    });
    m_edit->installEventFilter(this);
    connect(m_edit, &QLineEdit::textEdited, this, [this] { setNotFound(false); });
}

QString LongLineFindBar::needle() const
{
    return m_edit->text();
}

void LongLineFindBar::open(const QString& preset)
{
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

bool LongLineFindBar::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_edit || event->type() != QEvent::KeyPress)
        return QWidget::eventFilter(watched, event);
    auto* e = static_cast<QKeyEvent*>(event);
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
        return false;
    }
}
