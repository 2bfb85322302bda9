/*
 * Lets the user type a line number over a text pane and moves the caret there. One event filter
 * serves both the pane and the field, so control starts in eventFilter(), which opens the bar,
 * closes it, or reads the number and hands it to goTo(). Whichever way the bar closes, the focus
 * goes back to the pane.
 */
#include "gui/panes/GoToLine.h"

#include "gui/panes/TextPane.h"

#include <QHBoxLayout>
#include <algorithm>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>

GoToLine::GoToLine(TextPane* pane) : QFrame(pane), m_pane(pane)
{
    setFrameShape(QFrame::StyledPanel);
    setAutoFillBackground(true);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(4, 4, 4, 4);
    row->addWidget(new QLabel(QStringLiteral("行へ移動:"), this));
    m_field = new QLineEdit(this);
    m_field->setAccessibleName(QStringLiteral("移動先の行番号"));
    row->addWidget(m_field);
    pane->installEventFilter(this);
    m_field->installEventFilter(this);
    hide();
}

void GoToLine::open()
{
    const long pos = m_pane->SendScintilla(QsciScintillaBase::SCI_GETCURRENTPOS);
    // The component counts lines from 0, the field from 1.
    m_field->setText(QString::number(m_pane->SendScintilla(QsciScintillaBase::SCI_LINEFROMPOSITION, pos) + 1));
    m_field->setPlaceholderText(QStringLiteral("1-%1").arg(m_pane->lines()));
    adjustSize();
    const QRect area = m_pane->viewport()->geometry();
    const int w = std::min(std::max(sizeHint().width(), 200), area.width());
    // QRect::right() is left + width - 1, hence the + 1: in an area from 0 with width 500, a bar
    // of 200 starts at 300 and ends at 499, flush with the edge.
    setGeometry(area.right() - w + 1, area.top(), w, sizeHint().height());
    show();
    raise();
    m_field->setFocus();
    m_field->selectAll();
}

void GoToLine::goTo(qsizetype line, qsizetype column)
{
    // A long text may still be arriving in steps; without the rest of it, the clamp below would
    // stop at the last line loaded so far.
    m_pane->finishFill();
    const qsizetype last = m_pane->lines();
    // In a text of 50 lines, 0 gives index 0 and 900 gives index 49.
    const long target = long(std::clamp<qsizetype>(line, 1, last) - 1);
    // Unfolds the target first if it lies in a folded stretch.
    m_pane->SendScintilla(QsciScintillaBase::SCI_ENSUREVISIBLEENFORCEPOLICY, target);
    m_pane->SendScintilla(QsciScintillaBase::SCI_GOTOLINE, target);
    if (column > 1) {
        const qsizetype start = m_pane->toUtf16(
            m_pane->SendScintilla(QsciScintillaBase::SCI_POSITIONFROMLINE, target));
        const qsizetype end = m_pane->toUtf16(
            m_pane->SendScintilla(QsciScintillaBase::SCI_GETLINEENDPOSITION, target));
        // The sum is done in UTF-16 units, since the component's positions are bytes. With start
        // 100 and end 103, column 3 gives 102 and column 9 is held at 103.
        const qsizetype byte = m_pane->fromUtf16(std::min(start + column - 1, end));
        m_pane->SendScintilla(QsciScintillaBase::SCI_GOTOPOS, static_cast<unsigned long>(byte));
    }
}

bool GoToLine::eventFilter(QObject* watched, QEvent* e)
{
    // Qt sends ShortcutOverride before KeyPress; accepting it keeps a shortcut elsewhere from
    // taking the key. The action itself waits for the KeyPress, so it runs once.
    if (e->type() != QEvent::KeyPress && e->type() != QEvent::ShortcutOverride)
        return false;
    auto* k = static_cast<QKeyEvent*>(e);
    // Enter in the field is ours; the line edit would pass it on to the pane.
    if ((k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) && watched == m_field) {
        e->accept();
        bool ok = false;
        const qsizetype line = m_field->text().trimmed().toLongLong(&ok);
        // Text that is no number leaves the bar open, with the key still swallowed.
        if (e->type() == QEvent::KeyPress && ok) {
            hide();
            goTo(line);
            m_pane->setFocus();
        }
        return true;
    }
    const bool openKey = k->key() == Qt::Key_L && k->modifiers() == Qt::ControlModifier;
    const bool closeKey = k->key() == Qt::Key_Escape && watched == m_field;
    if (!openKey && !closeKey)
        return false;
    e->accept();
    if (e->type() == QEvent::ShortcutOverride)
        return true;
    if (openKey) {
        open();
    } else {
        hide();
        m_pane->setFocus();
    }
    return true;
}
