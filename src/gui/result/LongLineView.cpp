/*
 * Draws the part of a text that is on the screen and moves a caret and a selection over it without
 * changing the text. A text above 64 KiB is stood in for by its start until a thread has indexed
 * the whole; ensureIndexed() waits for that thread and swaps the whole in, so the key, mouse and
 * find code calls it first. Places are TextPos, columns come from each line's ColumnIndex, and
 * pixels from the cell size. The scroll bars hold the first line and column, which painting and
 * hit testing read back. Keys, mouse and find move the caret through setCaret().
 */
#include "gui/result/LongLineView.h"

#include "core/ui/DialogService.h"
#include "gui/panes/FindBar.h"
#include "gui/panes/TextPane.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QRegularExpression>
#include <QScrollBar>
#include <QThread>

#include <climits>
#include <cmath>

using text::ColumnIndex;
using text::TextPos;

namespace {

// The start shown while the whole is indexed: more than a screen of the first lines, and
// indexed in well under a millisecond.
constexpr qsizetype kStartBytes = qsizetype(64) << 10;

}  // namespace

// Kept on the heap because the thread writes doc through a plain pointer to it. Until
// thread->wait() has returned, the GUI thread must neither read doc nor drop the object.
struct LongLineView::Indexer {
    std::unique_ptr<QThread> thread;
    std::unique_ptr<text::LongLineText> doc;  // written by the thread
};

// What the find bar searches here: the view's own text, read-only.
class LongLineView::Search final : public SearchBackEnd {
public:
    explicit Search(LongLineView* view) : m_view(view) { }

    QWidget* view() const override { return m_view; }
    QRect area() const override { return m_view->viewport()->geometry(); }

    // Offers the selection as search text only when it lies in one line and spans fewer than 256
    // characters: 255 are handed over, 256 give an empty string.
    QString selectionInLine() const override
    {
        m_view->ensureIndexed();
        const TextPos a = m_view->m_anchor;
        const TextPos c = m_view->m_caret;
        if (a != c && a.line == c.line && std::abs(c.ch - a.ch) < 256)
            return m_view->selectedText();
        return {};
    }

    bool findNext(const QString& pattern, const Options& options, bool backwards) override
    {
        return m_view->find(pattern, options, backwards);
    }

    // The rectangle passed in is ignored: the view works out the bar's place itself, and after a
    // find the selection from anchor to caret is the match.
    void keepClearOf(const QRect&) override
    {
        m_view->keepClearOfFindBar(m_view->m_anchor, m_view->m_caret);
    }

private:
    LongLineView* m_view;
};

LongLineView::LongLineView(QWidget* parent)
    : QAbstractScrollArea(parent), m_doc(std::make_unique<text::LongLineText>())
{
    setFont(TextPane::paneFont());
    const QFontMetricsF fm(font());
    m_cw = fm.horizontalAdvance(QLatin1Char('0'));
    // The width is a divisor in the column arithmetic, so it must not be zero or negative.
    if (m_cw <= 0)
        m_cw = 8;
    // Rounded up to a whole pixel, so that row r starts at exactly r * m_lh and neighbouring rows
    // do not overlap.
    m_lh = int(std::ceil(fm.height()));
    m_ascent = int(std::ceil(fm.ascent()));
    // Bars that are always there keep the viewport's size independent of the ranges, which
    // updateScrollBars() in turn derives from that size.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setCursor(Qt::IBeamCursor);
    viewport()->setAutoFillBackground(false);

    m_status = new QLabel(this);
    m_status->setMargin(3);
    m_status->setAutoFillBackground(true);
    m_status->setBackgroundRole(QPalette::ToolTipBase);
    m_status->setForegroundRole(QPalette::ToolTipText);
    m_find = new FindBar(std::make_unique<Search>(this));
    // The horizontal range depends on whether the bar is visible and how wide it is, so
    // eventFilter() has to see it show, hide and resize.
    m_find->installEventFilter(this);
    m_editAction = new QAction(QStringLiteral("編集する"), this);
    connect(m_editAction, &QAction::triggered, this, [this] { emit editRequested(nullptr); });
    layoutBars();
}

// A running thread still writes into the Indexer, so the members may go only after it has ended.
LongLineView::~LongLineView()
{
    if (m_indexer)
        m_indexer->thread->wait();
}

void LongLineView::setUtf8(QByteArray utf8, const QString& status)
{
    // Indexing is not cancelled: replacing the text during a run blocks here until the former one
    // has been indexed to its end.
    if (m_indexer) {
        m_indexer->thread->wait();
        m_indexer.reset();
    }
    m_doc.reset();  // the former text goes before the new one is built
    if (utf8.size() <= kStartBytes) {
        m_doc = std::make_unique<text::LongLineText>(std::move(utf8));
    } else {
        // Indexing 50 MB takes a few hundred ms: the start is shown meanwhile, never cut
        // inside a character.
        qsizetype start = kStartBytes;
        // UTF-8 continuation bytes have the form 10xxxxxx. If a three-byte character fills bytes
        // 65534 to 65536, byte 65536 is a continuation, so start steps back to 65534 and the
        // character is left out whole.
        while (start > 0 && (uchar(utf8.at(start)) & 0xC0) == 0x80)
            --start;
        // This constructor copies the bytes, so the start stays valid when the buffer is moved
        // into the thread below. The copy has to come before that move.
        m_doc = std::make_unique<text::LongLineText>(QByteArray(utf8.constData(), start));
        m_indexer = std::make_unique<Indexer>();
        Indexer* ix = m_indexer.get();
        ix->thread.reset(QThread::create([ix, u = std::move(utf8)]() mutable {
            ix->doc = std::make_unique<text::LongLineText>(std::move(u));
        }));
        // The finished signal is queued to the GUI thread and may arrive after another text was
        // set. A late signal of run 1 finds the serial at 2 and is ignored instead of waiting for
        // run 2.
        const quint64 serial = ++m_indexSerial;
        connect(ix->thread.get(), &QThread::finished, this, [this, serial] {
            if (serial == m_indexSerial)
                finishIndexing();
        });
        // Started only after the connection is made, so that even a very short run is noticed.
        ix->thread->start();
    }
    m_caret = m_anchor = {};
    m_wantColumn = -1;
    m_status->setText(status);
    m_status->setToolTip(status);
    // The ranges cover only what m_doc holds now; finishIndexing() computes them again for the
    // whole text.
    updateScrollBars();
    verticalScrollBar()->setValue(0);
    horizontalScrollBar()->setValue(0);
    viewport()->update();
}

// Reached from the thread's finished signal or earlier from ensureIndexed(), which blocks the GUI
// thread until the index is ready. Whichever comes second finds no indexer and returns.
void LongLineView::finishIndexing()
{
    if (!m_indexer)
        return;
    // Needed on both ways in: it makes the thread's writes to doc visible here and lets the
    // QThread be destroyed below.
    m_indexer->thread->wait();
    m_doc = std::move(m_indexer->doc);
    m_indexer.reset();
    m_caret = m_doc->clamp(m_caret);
    m_anchor = m_doc->clamp(m_anchor);
    updateScrollBars();
    viewport()->update();
}

void LongLineView::clear()
{
    setUtf8(QByteArray(), QString());
}

QString LongLineView::text() const
{
    return document().text();
}

QByteArray LongLineView::utf8() const
{
    return document().utf8();
}

QString LongLineView::statusText() const
{
    return m_status->text();
}

qsizetype LongLineView::caretSelStart() const
{
    ensureIndexed();
    return m_doc->toSelStart(m_caret);
}

void LongLineView::setSelStart(qsizetype pos)
{
    ensureIndexed();
    setCaret(m_doc->fromSelStart(pos));
}

// Clamps to the text, so callers may pass places outside it. With keepAnchor the selection
// stretches from the old anchor to the new caret; without it the selection collapses.
void LongLineView::setCaret(TextPos p, bool keepAnchor)
{
    ensureIndexed();
    m_caret = m_doc->clamp(p);
    if (!keepAnchor)
        m_anchor = m_caret;
    ensureVisible(m_caret);
    viewport()->update();
    if (TextPane::accessibilityListening()) {
        QAccessibleTextCursorEvent moved(this, int(m_doc->toLfOffset(m_caret)));
        QAccessible::updateAccessibility(&moved);
    }
}

QString LongLineView::selectedText() const
{
    ensureIndexed();
    return m_doc->slice(m_anchor, m_caret);
}

void LongLineView::selectAll()
{
    ensureIndexed();
    // The anchor is set first because setCaret() keeps it; the view ends up scrolled to the end of
    // the text.
    m_anchor = {};
    setCaret(m_doc->end(), true);
}

void LongLineView::copy() const
{
    if (hasSelection())
        QGuiApplication::clipboard()->setText(selectedText());
}

bool LongLineView::find(const QString& needle, const text::FindOptions& options, bool backward)
{
    ensureIndexed();
    // The search starts at the selection's far edge in its direction, so that a repeated find
    // moves on from the match selected now.
    const TextPos from = backward ? std::min(m_caret, m_anchor) : std::max(m_caret, m_anchor);
    TextPos start, end;
    if (!m_doc->find(needle, options, from, backward, &start, &end))
        return false;
    m_anchor = start;
    // The start is scrolled in first and the end by setCaret() after it, so for a match wider than
    // the viewport the end is what stays in view.
    ensureVisible(start);
    setCaret(end, true);
    return true;
}

// Both places must be on one line, since y comes from the first alone. QRect's corners are
// inclusive, hence the -1: with 8-pixel cells and nothing scrolled, columns 10 to 15 give x 80 to
// 119, 40 pixels wide.
QRect LongLineView::rectOf(TextPos from, TextPos to) const
{
    const auto x = [this](qsizetype col) { return int(double(col - firstColumn()) * m_cw); };
    const int y = int(from.line - firstLine()) * m_lh;
    return QRect(QPoint(x(columnOf(from)), y), QPoint(x(columnOf(to)) - 1, y + m_lh - 1));
}

bool LongLineView::eventFilter(QObject* watched, QEvent* e)
{
    if (watched == m_find
        && (e->type() == QEvent::Show || e->type() == QEvent::Hide || e->type() == QEvent::Resize))
        updateScrollBars();
    return QAbstractScrollArea::eventFilter(watched, e);
}

void LongLineView::keepClearOfFindBar(TextPos start, TextPos end)
{
    if (!m_find->isVisible())
        return;
    // The bar lies over the text's top right corner; a match scrolled into view at the right
    // edge would be under it.
    const QRect bar = m_find->geometry().translated(-viewport()->geometry().topLeft());
    if (!rectOf(start, end).intersects(bar))
        return;
    const qsizetype from = columnOf(start);
    const qsizetype to = columnOf(end);
    // With the bar's left edge at 400 and 8-pixel cells this is 50 - 2 = 48 columns. A match at
    // columns 1000 to 1010 then makes column 962 the first, and the match ends at x 384, clear of
    // the bar.
    const qsizetype room = qsizetype(std::floor(bar.left() / m_cw)) - 2;  // columns left of it
    if (to - from < room) {
        const qsizetype first = std::max<qsizetype>(0, to - room);
        // Rounded up to whole scroll units, since rounding down could leave the match's end under
        // the bar.
        horizontalScrollBar()->setValue(int((first + m_hScale - 1) / m_hScale));
    } else {
        // No room beside it: the line goes below it.
        const qsizetype below = bar.bottom() / m_lh + 1;
        // A bar whose bottom is at 45 with rows of 16 gives 45 / 16 + 1 = 3 rows, so the line
        // moves to the fourth row, at y 48.
        verticalScrollBar()->setValue(int(std::max<qsizetype>(0, start.line - below)));
    }
    viewport()->update();
}

void LongLineView::openFind()
{
    m_find->open(false);
}

void LongLineView::goToLine(qsizetype line, qsizetype ch)
{
    setCaret(m_doc->clamp({line - 1, ch - 1}));
    m_wantColumn = -1;
}

void LongLineView::askGoToLine()
{
    const QString current = QStringLiteral("%1:%2").arg(m_caret.line + 1).arg(m_caret.ch + 1);
    const QString answer = dialogs().inputBox(
        this, QStringLiteral("移動先の行番号を入力してください。「行:文字」で行の中の位置も指定できます。"),
        QStringLiteral("行へ移動"), current);
    static const QRegularExpression form(QStringLiteral("^\\s*(\\d+)\\s*(?:[:,：]\\s*(\\d+))?\\s*$"));
    const QRegularExpressionMatch m = form.match(answer);
    if (!m.hasMatch())
        return;
    goToLine(m.captured(1).toLongLong(), m.hasCaptured(2) ? m.captured(2).toLongLong() : 1);
}

qsizetype LongLineView::firstLine() const
{
    return verticalScrollBar()->value();
}

qsizetype LongLineView::firstColumn() const
{
    return qsizetype(horizontalScrollBar()->value()) * m_hScale;
}

// Counts only rows that fit whole, but at least one, so that Page Up and Page Down still move in a
// tiny viewport.
qsizetype LongLineView::visibleRows() const
{
    return std::max<qsizetype>(1, viewport()->height() / m_lh);
}

qsizetype LongLineView::visibleColumns() const
{
    return std::max<qsizetype>(1, qsizetype(viewport()->width() / m_cw));
}

qsizetype LongLineView::columnOf(TextPos p) const
{
    return m_doc->line(p.line).atChar(p.ch).col;
}

TextPos LongLineView::nextPlace(TextPos p) const
{
    const ColumnIndex& l = m_doc->line(p.line);
    // From a line's end the step goes to the start of the next line; at the end of the text the
    // place is returned unchanged.
    if (p.ch >= l.end().ch)
        return p.line + 1 < m_doc->lineCount() ? TextPos {p.line + 1, 0} : p;
    ColumnIndex::Point q = l.next(l.atChar(p.ch));
    int cells = 1;
    // The comma expression has charAt() fill in cells before they are tested. Characters of no
    // width are passed over: from the front of an e with a combining accent the caret goes from 0
    // straight to 2.
    while (q.ch < l.end().ch && (l.charAt(q, &cells), cells == 0))
        q = l.next(q);
    return {p.line, q.ch};
}

TextPos LongLineView::prevPlace(TextPos p) const
{
    if (p.ch == 0)
        return p.line > 0 ? TextPos {p.line - 1, m_doc->line(p.line - 1).end().ch} : p;
    const ColumnIndex& l = m_doc->line(p.line);
    qsizetype ch = p.ch - 1;
    int cells = 1;
    // Steps back by character and looks each one up again, until one has a width of its own.
    // Character 0 ends the search even if it has none.
    while (ch > 0 && (l.charAt(l.atChar(ch), &cells), cells == 0))
        --ch;
    return {p.line, ch};
}

TextPos LongLineView::placeAtColumn(qsizetype line, double col) const
{
    const ColumnIndex& l = m_doc->line(line);
    // A negative column counts as 0, and one beyond the text gives the line's end.
    const ColumnIndex::Point q = l.atColumn(qsizetype(std::floor(std::max(0.0, col))));
    if (q.ch >= l.end().ch)
        return {line, q.ch};
    int cells = 1;
    l.charAt(q, &cells);
    // The nearer side of the character wins. For a two-cell character at column 10, column 10.9
    // lands in front of it and 11.0 behind it.
    if (col - double(q.col) >= cells / 2.0)
        return nextPlace({line, q.ch});
    return {line, q.ch};
}

TextPos LongLineView::hit(const QPoint& pt) const
{
    // A point above the viewport counts as the first visible line, one below the text as the last
    // line. Points beyond the lower edge give lines further down, which lets a drag scroll.
    const qsizetype line = std::clamp<qsizetype>(firstLine() + std::max(0, pt.y()) / m_lh, 0,
                                                 m_doc->lineCount() - 1);
    return placeAtColumn(line, double(firstColumn()) + pt.x() / m_cw);
}

void LongLineView::ensureVisible(TextPos p)
{
    // Scrolls by the least that shows the place, and not at all when it is already in view.
    const qsizetype rows = visibleRows();
    QScrollBar* v = verticalScrollBar();
    if (p.line < v->value())
        v->setValue(int(p.line));
    else if (p.line >= v->value() + rows)
        v->setValue(int(p.line - rows + 1));
    const qsizetype col = columnOf(p);
    const qsizetype cols = visibleColumns();
    const qsizetype first = firstColumn();
    QScrollBar* h = horizontalScrollBar();
    // Going left rounds down to scroll units, going right rounds up, so the place is not left
    // outside. One column is kept free at the right: with 100 visible from 0, column 99 makes
    // column 1 the first.
    if (col < first)
        h->setValue(int(col / m_hScale));
    else if (col >= first + cols - 1)
        h->setValue(int((col - cols + 2 + m_hScale - 1) / m_hScale));
}

void LongLineView::updateScrollBars()
{
    const qsizetype rows = visibleRows();
    QScrollBar* v = verticalScrollBar();
    v->setRange(0, int(std::max<qsizetype>(0, m_doc->lineCount() - rows)));
    v->setPageStep(int(rows));
    v->setSingleStep(1);
    // One unit per column while that fits the scroll bar's int; beyond, several. While the find
    // bar is shown, a line's end can also be scrolled out from under it.
    const qsizetype barColumns =
        m_find && m_find->isVisible() ? qsizetype(std::ceil(m_find->width() / m_cw)) + 2 : 0;
    const qsizetype total = m_doc->maxColumns() + 1 + barColumns;
    const qsizetype cols = visibleColumns();
    // The scale is 1 below 2^30 columns. With 3,000,000,000 the division gives 2, so the scale is
    // 3 and the range stays near 1,000,000,000, within an int. It must be set before the range and
    // page step below use it.
    m_hScale = total / (qsizetype(1) << 30) + 1;
    QScrollBar* h = horizontalScrollBar();
    // The largest value agrees with ensureVisible(): with a longest line of 1000 columns, 100
    // visible and no find bar, both give 902.
    h->setRange(0, int(std::max<qsizetype>(0, (total - cols + 1 + m_hScale - 1) / m_hScale)));
    h->setPageStep(int(std::max<qsizetype>(1, cols / m_hScale)));
    h->setSingleStep(1);
}

void LongLineView::layoutBars()
{
    const int statusH = m_status->sizeHint().height();
    // Setting the margins moves the viewport at once, so its geometry is read only afterwards. The
    // status label then fills the strip freed above it.
    setViewportMargins(0, statusH, 0, 0);
    const QRect vg = viewport()->geometry();
    m_status->setGeometry(vg.left(), vg.top() - statusH, vg.width(), statusH);
}

void LongLineView::resizeEvent(QResizeEvent* e)
{
    QAbstractScrollArea::resizeEvent(e);
    layoutBars();
    updateScrollBars();
}

void LongLineView::scrollContentsBy(int, int)
{
    // The deltas are in lines and column units, not pixels, so the contents are painted anew
    // instead of being shifted.
    viewport()->update();
}

bool LongLineView::focusNextPrevChild(bool)
{
    return false;  // Tab is a key like any other here: it asks for an edit
}

// The visible columns of one line, in runs of one cell width each, so that every run starts on
// the grid even where a font's advances are not exact multiples of the cell.
void LongLineView::drawLine(QPainter& p, qsizetype l, int y, qsizetype col0, qsizetype cols) const
{
    const ColumnIndex& line = m_doc->line(l);
    // The first character may begin left of col0, as a wide one cut by the edge does; s.col then
    // gives it a negative x and its visible part is still drawn.
    const ColumnIndex::Point s = line.atColumn(col0);
    ColumnIndex::Point e = line.atColumn(col0 + cols + 1);
    if (e.ch < line.end().ch)
        e = line.next(e);
    // The line ends before the first visible column.
    if (e.byte <= s.byte)
        return;
    // Only the bytes between the two points are decoded, so the cost follows the width of the
    // screen and not the length of the line.
    const QString seg = QString::fromUtf8(line.bytes().sliced(s.byte, e.byte - s.byte));
    qsizetype col = s.col;
    qsizetype runStart = 0, runCol = col;
    int runCells = -1;
    const auto flush = [&](qsizetype upTo) {
        if (upTo > runStart)
            p.drawText(QPointF((runCol - col0) * m_cw, y + m_ascent), seg.mid(runStart, upTo - runStart));
    };
    for (qsizetype i = 0; i < seg.size();) {
        char32_t c = seg.at(i).unicode();
        qsizetype len = 1;
        if (QChar::isHighSurrogate(c) && i + 1 < seg.size()) {
            c = QChar::surrogateToUcs4(seg.at(i).unicode(), seg.at(i + 1).unicode());
            len = 2;
        }
        // A tab reaches to the next multiple of 8: at column 10 it takes 8 - 10 % 8 = 6 cells and
        // ends at 16.
        const int cells = c == U'\t' ? int(8 - col % 8) : text::charCells(c);
        // A change of cell width starts a new run. Characters of no width stay in the present one,
        // so a combining mark is drawn with its base. A tab closes the run and draws nothing, and
        // -1 makes the next character with a width begin afresh.
        if (c == U'\t' || (cells > 0 && cells != runCells)) {
            flush(i);
            runStart = c == U'\t' ? i + len : i;
            runCol = col + (c == U'\t' ? cells : 0);
            runCells = c == U'\t' ? -1 : cells;
        }
        col += cells;
        i += len;
    }
    flush(seg.size());
}

// Reads m_doc without waiting for the indexer, which is what lets the start be painted while the
// thread works.
void LongLineView::paintEvent(QPaintEvent*)
{
    QPainter p(viewport());
    const QRect area = viewport()->rect();
    p.fillRect(area, palette().base());
    p.setFont(font());
    const qsizetype first = firstLine();
    // One more than fits whole, for the row cut by the lower edge.
    const qsizetype rows = visibleRows() + 1;
    const qsizetype col0 = firstColumn();
    const qsizetype cols = visibleColumns() + 1;
    const TextPos a = std::min(m_caret, m_anchor);
    const TextPos b = std::max(m_caret, m_anchor);
    for (qsizetype r = 0; r < rows && first + r < m_doc->lineCount(); ++r) {
        const qsizetype l = first + r;
        const int y = int(r) * m_lh;
        QRect selRect;
        if (hasSelection() && a.line <= l && l <= b.line) {
            const ColumnIndex& line = m_doc->line(l);
            const qsizetype c1 = l == a.line ? line.atChar(a.ch).col : 0;
            // When the selection goes on to the next line, one more column is marked for the line
            // break, so a selected empty line shows too.
            const qsizetype c2 = l == b.line ? line.atChar(b.ch).col : line.end().col + 1;
            // Held to just outside the viewport before the conversion to int, since a selection
            // edge far along a long line could exceed it.
            const double x1 = std::max(-1.0, double(c1 - col0) * m_cw);
            const double x2 = std::min(double(area.width() + 1), double(c2 - col0) * m_cw);
            if (x2 > x1)
                selRect = QRect(int(x1), y, int(std::ceil(x2 - x1)), m_lh);
        }
        p.setPen(palette().color(QPalette::Text));
        drawLine(p, l, y, col0, cols);
        if (!selRect.isEmpty()) {
            // The fill covers the plain text drawn before, so the line is drawn again in the
            // highlight colour, clipped to the selection. A glyph across the selection's edge thus
            // changes colour exactly there.
            p.fillRect(selRect, palette().highlight());
            p.save();
            p.setClipRect(selRect);
            p.setPen(palette().color(QPalette::HighlightedText));
            drawLine(p, l, y, col0, cols);
            p.restore();
        }
    }
    if (m_caret.line >= first && m_caret.line < first + rows) {
        const double x = double(columnOf(m_caret) - col0) * m_cw;
        if (x >= 0 && x <= area.width()) {
            const int y = int(m_caret.line - first) * m_lh;
            p.fillRect(QRectF(x, y, hasFocus() ? 2 : 1, m_lh), palette().color(QPalette::Text));
        }
    }
}

void LongLineView::keyPressEvent(QKeyEvent* e)
{
    ensureIndexed();
    const Qt::KeyboardModifiers mods = e->modifiers();
    const bool shift = mods.testFlag(Qt::ShiftModifier);
    const bool ctrl = mods.testFlag(Qt::ControlModifier);
    if (e->matches(QKeySequence::Copy)) {
        copy();
        return;
    }
    if (e->matches(QKeySequence::SelectAll)) {
        selectAll();
        return;
    }
    if (ctrl && e->key() == Qt::Key_L) {
        askGoToLine();
        return;
    }
    // Printable text counts as an edit only without Ctrl and Alt, so shortcuts are not taken for
    // typing. The caret keys have no printable text and go on to the switch below.
    const bool editKey = e->matches(QKeySequence::Paste) || e->matches(QKeySequence::Cut)
        || e->key() == Qt::Key_Backspace || e->key() == Qt::Key_Delete
        || e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter || e->key() == Qt::Key_Tab
        || (!e->text().isEmpty() && e->text().at(0).isPrint()
            && !(ctrl || mods.testFlag(Qt::AltModifier)));
    if (editKey) {
        // The event belongs to Qt and is valid only during this handler; a receiver that needs it
        // later has to copy it.
        emit editRequested(e);
        return;
    }

    TextPos to = m_caret;
    bool vertical = false;
    const qsizetype rows = visibleRows();
    const auto lineMove = [&](qsizetype delta) {
        // The column is taken at the first of a row of vertical moves and used by those that
        // follow.
        if (m_wantColumn < 0)
            m_wantColumn = columnOf(m_caret);
        const qsizetype l = std::clamp<qsizetype>(m_caret.line + delta, 0, m_doc->lineCount() - 1);
        to = placeAtColumn(l, double(m_wantColumn));
        vertical = true;
    };
    switch (e->key()) {
    case Qt::Key_Left:
        to = prevPlace(m_caret);
        break;
    case Qt::Key_Right:
        to = nextPlace(m_caret);
        break;
    case Qt::Key_Up:
        lineMove(-1);
        break;
    case Qt::Key_Down:
        lineMove(1);
        break;
    case Qt::Key_PageUp:
        lineMove(-rows);
        // Scrolling by the same number of rows keeps the caret at its height on the screen, as far
        // as the range allows.
        verticalScrollBar()->setValue(verticalScrollBar()->value() - int(rows));
        break;
    case Qt::Key_PageDown:
        lineMove(rows);
        verticalScrollBar()->setValue(verticalScrollBar()->value() + int(rows));
        break;
    case Qt::Key_Home:
        to = ctrl ? TextPos {} : TextPos {m_caret.line, 0};
        break;
    case Qt::Key_End:
        to = ctrl ? m_doc->end() : TextPos {m_caret.line, m_doc->line(m_caret.line).end().ch};
        break;
    default:
        QAbstractScrollArea::keyPressEvent(e);
        return;
    }
    const qsizetype want = m_wantColumn;
    setCaret(to, shift);
    // From column 80, Down onto a line of 10 columns puts the caret at 10, and Down again onto a
    // long line returns it to 80. Any move that is not vertical forgets the column.
    m_wantColumn = vertical ? want : -1;
}

void LongLineView::mousePressEvent(QMouseEvent* e)
{
    ensureIndexed();
    setFocus(Qt::MouseFocusReason);
    // Other buttons only take the focus, so a right click leaves the selection for the menu's copy
    // entry.
    if (e->button() != Qt::LeftButton)
        return;
    m_wantColumn = -1;
    setCaret(hit(e->position().toPoint()), e->modifiers().testFlag(Qt::ShiftModifier));
}

void LongLineView::mouseMoveEvent(QMouseEvent* e)
{
    ensureIndexed();
    if (e->buttons().testFlag(Qt::LeftButton))
        setCaret(hit(e->position().toPoint()), true);
}

void LongLineView::contextMenuEvent(QContextMenuEvent* e)
{
    ensureIndexed();
    QMenu menu(this);
    QAction* copyAction = menu.addAction(QStringLiteral("コピー"), this, &LongLineView::copy);
    copyAction->setEnabled(hasSelection());
    menu.addAction(QStringLiteral("すべて選択"), this, &LongLineView::selectAll);
    menu.addSeparator();
    menu.addAction(QStringLiteral("検索..."), this, &LongLineView::openFind);
    menu.addAction(QStringLiteral("行へ移動..."), this, &LongLineView::askGoToLine);
    menu.addSeparator();
    // This action belongs to the view, so it outlives the menu, which is destroyed on return.
    menu.addAction(m_editAction);
    if (extendMenu) {
        menu.addSeparator();
        // With the mouse, the place under the pointer is passed on without moving the caret there.
        const TextPos at =
            e->reason() == QContextMenuEvent::Mouse ? hit(e->pos()) : m_caret;
        extendMenu(&menu, m_doc->toSelStart(at));
    }
    menu.exec(e->globalPos());
}
