/*
 * Steers where the component's lexer resumes by moving its single end-of-styling mark just before
 * the viewport paints. Moving that mark loses track of what was styled behind it, so commitRun()
 * first saves the current run into the sorted list of stretches. beforePaint() then looks up the
 * first unstyled byte in view and picks a start for the lexer, while changedAt() cuts the list
 * back at an edit. All positions are byte offsets in the document.
 */
#include "gui/panes/LazyStyling.h"

#include "gui/panes/TextPane.h"

#include <QByteArray>
#include <QEvent>

#include <algorithm>

namespace {

using B = QsciScintillaBase;

// Accepts start and end tags after optional indentation, but not "<!" or "<?". Bytes from 0x80 up
// belong to non-ASCII UTF-8 names; the unsigned cast keeps that comparison right where char is
// signed.
bool startsWithTag(const char* p, const char* end)
{
    while (p != end && (*p == ' ' || *p == '\t'))
        ++p;
    if (end - p < 2 || *p != '<')
        return false;
    const auto c = static_cast<unsigned char>(p[1]);
    return c == '/' || c == '_' || c >= 0x80 || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

}  // namespace

LazyStyling::LazyStyling(TextPane* pane) : QObject(pane), m_pane(pane)
{
    pane->viewport()->installEventFilter(this);
    // Acts on the notifications sent before a change, while the end-of-styling mark still has its
    // old value for commitRun() to read.
    connect(pane, &QsciScintillaBase::SCN_MODIFIED, this, [this](int position, int type) {
        if (type & (B::SC_MOD_BEFOREINSERT | B::SC_MOD_BEFOREDELETE))
            changedAt(position);
    });
}

long LazyStyling::endStyled() const { return m_pane->SendScintilla(B::SCI_GETENDSTYLED); }

bool LazyStyling::eventFilter(QObject*, QEvent* e)
{
    if (e->type() == QEvent::Paint)
        beforePaint();
    return false;
}

// Merges overlapping and touching stretches, which keeps the list sorted and apart. Adding
// 100..200 to [0,100) and [200,300) steps back to the first, absorbs both and leaves [0,300). An
// empty or reversed range adds nothing.
void LazyStyling::add(long from, long to)
{
    if (from >= to)
        return;
    auto it = std::lower_bound(m_styled.begin(), m_styled.end(), std::pair(from, from));
    if (it != m_styled.begin() && std::prev(it)->second >= from)
        --it;
    auto last = it;
    while (last != m_styled.end() && last->first <= to) {
        from = std::min(from, last->first);
        to = std::max(to, last->second);
        ++last;
    }
    it = m_styled.erase(it, last);
    m_styled.insert(it, {from, to});
}

void LazyStyling::commitRun()
{
    // Starting the next run at the current end keeps this one from being added twice.
    const long end = endStyled();
    add(m_runStart, end);
    m_runStart = end;
}

void LazyStyling::changedAt(long pos)
{
    commitRun();
    // Since the list is sorted, only its tail can lie behind pos: with [0,100) and [200,300), a
    // change at 250 leaves [200,250), and one at 150 drops the second stretch.
    while (!m_styled.empty() && m_styled.back().second > pos) {
        if (m_styled.back().first < pos) {
            m_styled.back().second = pos;
            break;
        }
        m_styled.pop_back();
    }
    // The component itself goes back to pos.
    m_runStart = std::min(m_runStart, pos);
}

long LazyStyling::restartPoint(long pos) const
{
    const long line = m_pane->SendScintilla(B::SCI_LINEFROMPOSITION, pos);
    const long lineStart = m_pane->SendScintilla(B::SCI_POSITIONFROMLINE, line);
    // The 256 bytes past the line start let that line be tested too. The extra byte in the buffer
    // takes the NUL that SCI_GETTEXTRANGE writes.
    const long from = std::max(0L, lineStart - kRestartReach);
    const long to = std::min(m_pane->SendScintilla(B::SCI_GETLENGTH), lineStart + 256);
    // A copy: reading in place could move the buffer's gap over half the document.
    QByteArray bytes(to - from + 1, Qt::Uninitialized);
    m_pane->SendScintilla(B::SCI_GETTEXTRANGE, from, to, bytes.data());
    const char* begin = bytes.constData();
    const char* end = begin + (to - from);
    // The nearest line start at or before pos's own (lines end with LF in the buffer).
    for (const char* p = begin + (lineStart - from);; --p) {
        // The first byte read counts as a line start only at position 0; elsewhere the byte before
        // it is unknown. With no tag line in reach, pos's own line start is the result.
        if ((p == begin ? from == 0 : p[-1] == '\n') && startsWithTag(p, end))
            return from + long(p - begin);
        if (p == begin)
            break;
    }
    return lineStart;
}

void LazyStyling::beforePaint()
{
    const long length = m_pane->SendScintilla(B::SCI_GETLENGTH);
    if (length == 0 || m_pane->isFilling())
        return;
    commitRun();
    // Folded and wrapped lines make display lines differ from document lines, so both ends of the
    // view are converted.
    const long first = m_pane->SendScintilla(
        B::SCI_DOCLINEFROMVISIBLE, m_pane->SendScintilla(B::SCI_GETFIRSTVISIBLELINE));
    const long last = m_pane->SendScintilla(
        B::SCI_DOCLINEFROMVISIBLE, m_pane->SendScintilla(B::SCI_GETFIRSTVISIBLELINE)
            + m_pane->SendScintilla(B::SCI_LINESONSCREEN) + 1);
    const long viewFrom = m_pane->SendScintilla(B::SCI_POSITIONFROMLINE, first);
    long viewTo = m_pane->SendScintilla(B::SCI_POSITIONFROMLINE, last + 1);
    if (viewTo < 0 || viewTo > length)
        viewTo = length;
    // The first unstyled byte in view, and where the styled stretch before it ends.
    long unstyled = viewFrom;
    long styledBefore = 0;
    // With [0,1000) and [5000,9000) styled and a view from 4000 to 7000, this ends with
    // styledBefore 1000 and unstyled 4000. The gap of 3000 is below kStyleThrough, so styling
    // resumes at 1000.
    for (const auto& [from, to] : m_styled) {
        if (from > unstyled)
            break;
        styledBefore = to;
        unstyled = std::max(unstyled, to);
    }
    if (unstyled >= viewTo) {
        // All in view has its styles: the component has nothing to catch up on for this paint.
        if (endStyled() < viewTo) {
            // Moves the mark forward without styling anything. The run must start here too, or the
            // next commitRun() would record the skipped bytes as styled.
            m_pane->SendScintilla(B::SCI_STARTSTYLING, viewTo, 0L);
            m_runStart = viewTo;
        }
        return;
    }
    long start = styledBefore;
    if (unstyled - styledBefore > kStyleThrough) {
        start = restartPoint(unstyled);
        if (start > 0) {
            // The byte before the restart is plain text to the lexer, whatever it was once.
            m_pane->SendScintilla(B::SCI_STARTSTYLING, start - 1, 0L);
            // Styling this one byte also advances the mark to start.
            m_pane->SendScintilla(B::SCI_SETSTYLING, 1UL, 0L);
        }
    }
    if (endStyled() != start)
        m_pane->SendScintilla(B::SCI_STARTSTYLING, start, 0L);
    m_runStart = start;
}
