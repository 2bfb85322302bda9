#include "gui/panes/StatusLine.h"

#include "gui/panes/TextPane.h"

#include <QEvent>
#include <QRegularExpression>
#include <QTimer>

StatusLine::StatusLine(TextPane* pane) : QLabel(pane), m_pane(pane)
{
    setAutoFillBackground(true);
    setMargin(2);
    QPalette p = palette();
    p.setColor(QPalette::Window, p.color(QPalette::ToolTipBase));
    setPalette(p);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    connect(pane, &QsciScintillaBase::SCN_UPDATEUI, this, [this] { refresh(); });
    connect(pane, &TextPane::changed, this, [this] {
        // Only the first line can hold the declaration.
        const long end = m_pane->SendScintilla(QsciScintillaBase::SCI_GETLINEENDPOSITION, 0);
        m_encoding = declaredEncoding(m_pane->textRange(0, std::min<long>(end, 400)));
        refresh();
    });
    // The viewport's own resizes too: it changes when a scroll bar comes or goes, after the
    // pane's resize has been handled.
    pane->installEventFilter(this);
    pane->viewport()->installEventFilter(this);
    m_encoding = QStringLiteral("UTF-8");
    refresh();
}

QString StatusLine::declaredEncoding(const QString& firstLine)
{
    static const QRegularExpression decl(
        QStringLiteral(R"(^\s*<\?xml\s[^>]*encoding\s*=\s*["']([^"']+)["'])"));
    const QRegularExpressionMatch m = decl.match(firstLine);
    return m.hasMatch() ? m.captured(1) : QStringLiteral("UTF-8");
}

void StatusLine::refresh()
{
    const long pos = m_pane->SendScintilla(QsciScintillaBase::SCI_GETCURRENTPOS);
    const long line = m_pane->SendScintilla(QsciScintillaBase::SCI_LINEFROMPOSITION, pos);
    const long lineStart = m_pane->SendScintilla(QsciScintillaBase::SCI_POSITIONFROMLINE, line);
    const long column = m_pane->SendScintilla(QsciScintillaBase::SCI_COUNTCODEUNITS, lineStart, pos);
    QString s = m_note.isEmpty() ? QString() : m_note + QStringLiteral("  |  ");
    s += QStringLiteral("%1:%2").arg(line + 1).arg(column + 1);
    if (const qsizetype sel = m_pane->selectionLength())
        s += QStringLiteral("  選択 %1").arg(sel);
    s += QStringLiteral("  ") + m_encoding;
    setText(s);
    place();
}

void StatusLine::setNote(const QString& note, int forMs)
{
    m_note = note;
    const quint64 serial = ++m_noteSerial;
    if (forMs > 0)
        QTimer::singleShot(forMs, this, [this, serial] {
            if (serial == m_noteSerial)
                setNote(QString());
        });
    refresh();
}

void StatusLine::place()
{
    adjustSize();
    // A long note is cut at the pane's width: the label never leaves the pane's corner.
    const int room = m_pane->viewport()->width();
    if (width() > room && room > 0)
        resize(room, height());
    // Room of its own below the text, as high as the label at this font and scale.
    if (m_reserved != height()) {
        m_reserved = height();
        m_pane->reserveBottom(m_reserved);
    }
    const QRect area = m_pane->viewport()->geometry();
    move(area.right() - width() + 1, area.bottom() + 1);
    raise();
}

bool StatusLine::eventFilter(QObject*, QEvent* e)
{
    if (e->type() == QEvent::Resize || e->type() == QEvent::Show)
        place();
    return false;
}

void StatusLine::changeEvent(QEvent* e)
{
    QLabel::changeEvent(e);
    if (e->type() == QEvent::FontChange)
        place();
}
