#include "gui/panes/TextPane.h"


#include <Qsci/qscilexer.h>

#include <QAccessible>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QTimer>
#include <QToolTip>

namespace {

// The component's buffer holds LF breaks only; text from outside may carry CR LF, LF, lone CR
// and the Unicode line and paragraph separators, all of which end a line here.
QByteArray lfUtf8(const QString& text)
{
    const bool plainLf = !text.contains(QLatin1Char('\r')) && !text.contains(QChar::LineSeparator)
        && !text.contains(QChar::ParagraphSeparator);
    if (plainLf)
        return text.toUtf8();
    QString out;
    out.reserve(text.size());
    const QChar* p = text.constData();
    const QChar* end = p + text.size();
    for (; p != end; ++p) {
        const char16_t c = p->unicode();
        if (c == u'\r') {
            out.append(QLatin1Char('\n'));
            if (p + 1 != end && p[1] == u'\n')
                ++p;
        } else if (c == 0x2028 || c == 0x2029) {
            out.append(QLatin1Char('\n'));
        } else {
            out.append(*p);
        }
    }
    return out.toUtf8();
}

// The same for UTF-8: CR LF, lone CR, U+2028 and U+2029 (E2 80 A8/A9) become LF.
QByteArray lfUtf8(QByteArray utf8)
{
    const auto isSeparator = [&](qsizetype i) {
        return i + 2 < utf8.size() && utf8.at(i + 1) == '\x80'
            && (utf8.at(i + 2) == '\xA8' || utf8.at(i + 2) == '\xA9');
    };
    qsizetype first = utf8.indexOf('\r');
    for (qsizetype i = utf8.indexOf('\xE2'); i >= 0 && (first < 0 || i < first);
         i = utf8.indexOf('\xE2', i + 1)) {
        if (isSeparator(i)) {
            first = i;
            break;
        }
    }
    if (first < 0)
        return utf8;
    char* out = utf8.data();  // detached: the result is never longer
    qsizetype o = first;
    for (qsizetype i = first; i < utf8.size(); ++i) {
        const char c = utf8.at(i);
        if (c == '\r') {
            out[o++] = '\n';
            if (i + 1 < utf8.size() && utf8.at(i + 1) == '\n')
                ++i;
        } else if (c == '\xE2' && isSeparator(i)) {
            out[o++] = '\n';
            i += 2;
        } else {
            out[o++] = c;
        }
    }
    utf8.truncate(o);
    return utf8;
}

bool isContinuation(char c) { return (uchar(c) & 0xC0) == 0x80; }

// Where the start of a fill ends: behind the last line break within max bytes, so that no
// line is ever cut into parts appended one by one (the component lays out the whole line
// again at every append); 0 when the first line alone is longer.
qsizetype fillStartEnd(const QByteArray& text, qsizetype max)
{
    return text.lastIndexOf('\n', std::min(max, text.size()) - 1) + 1;
}

bool needsWholeText(const QKeyEvent& e)
{
    switch (e.key()) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_Meta:
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Home:
        return false;
    case Qt::Key_End:
        return e.modifiers().testFlag(Qt::ControlModifier);
    default:
        return true;
    }
}

// The component's key map is cleared: it binds commands a text box never had (Ctrl+L cuts a
// line, Ctrl+T swaps lines, Ctrl+D duplicates, Ctrl+U lowercases, ...). What a text box does is
// bound again; Enter, Tab and the character keys go through keyPressEvent, zoom through
// EditorZoom.
struct KeyBinding {
    int key;
    int mods;
    int command;
};
constexpr int S = QsciScintillaBase::SCMOD_SHIFT;
constexpr int C = QsciScintillaBase::SCMOD_CTRL;
using B = QsciScintillaBase;
constexpr KeyBinding kKeys[] = {
    {B::SCK_DOWN, 0, B::SCI_LINEDOWN},
    {B::SCK_DOWN, S, B::SCI_LINEDOWNEXTEND},
    {B::SCK_DOWN, C, B::SCI_LINESCROLLDOWN},
    {B::SCK_UP, 0, B::SCI_LINEUP},
    {B::SCK_UP, S, B::SCI_LINEUPEXTEND},
    {B::SCK_UP, C, B::SCI_LINESCROLLUP},
    {B::SCK_LEFT, 0, B::SCI_CHARLEFT},
    {B::SCK_LEFT, S, B::SCI_CHARLEFTEXTEND},
    {B::SCK_LEFT, C, B::SCI_WORDLEFT},
    {B::SCK_LEFT, C | S, B::SCI_WORDLEFTEXTEND},
    {B::SCK_RIGHT, 0, B::SCI_CHARRIGHT},
    {B::SCK_RIGHT, S, B::SCI_CHARRIGHTEXTEND},
    {B::SCK_RIGHT, C, B::SCI_WORDRIGHT},
    {B::SCK_RIGHT, C | S, B::SCI_WORDRIGHTEXTEND},
    {B::SCK_HOME, 0, B::SCI_HOME},
    {B::SCK_HOME, S, B::SCI_HOMEEXTEND},
    {B::SCK_HOME, C, B::SCI_DOCUMENTSTART},
    {B::SCK_HOME, C | S, B::SCI_DOCUMENTSTARTEXTEND},
    {B::SCK_END, 0, B::SCI_LINEEND},
    {B::SCK_END, S, B::SCI_LINEENDEXTEND},
    {B::SCK_END, C, B::SCI_DOCUMENTEND},
    {B::SCK_END, C | S, B::SCI_DOCUMENTENDEXTEND},
    {B::SCK_PRIOR, 0, B::SCI_PAGEUP},
    {B::SCK_PRIOR, S, B::SCI_PAGEUPEXTEND},
    {B::SCK_NEXT, 0, B::SCI_PAGEDOWN},
    {B::SCK_NEXT, S, B::SCI_PAGEDOWNEXTEND},
    {B::SCK_DELETE, 0, B::SCI_CLEAR},
    {B::SCK_DELETE, S, B::SCI_CUT},
    {B::SCK_DELETE, C, B::SCI_DELWORDRIGHT},
    {B::SCK_BACK, 0, B::SCI_DELETEBACK},
    {B::SCK_BACK, S, B::SCI_DELETEBACK},
    {B::SCK_BACK, C, B::SCI_DELWORDLEFT},
    {B::SCK_INSERT, C, B::SCI_COPY},
    {B::SCK_INSERT, S, B::SCI_PASTE},
    {B::SCK_ESCAPE, 0, B::SCI_CANCEL},
    {'A', C, B::SCI_SELECTALL},
    {'C', C, B::SCI_COPY},
    {'X', C, B::SCI_CUT},
    {'V', C, B::SCI_PASTE},
    {'Z', C, B::SCI_UNDO},
    {'Z', C | S, B::SCI_REDO},
    {'Y', C, B::SCI_REDO},
};

constexpr int kErrorMarker = 1;
constexpr int kWarningMarker = 2;
constexpr int kMarkIndicator = 8;
constexpr int kMarkMargin = 1;

// Room for typing, so that the first keystroke does not pay for moving the whole buffer.
long withRoom(qsizetype size)
{
    return long(size + std::max<qsizetype>(size / 16, 1 << 16));
}

// isActive() alone is true only while the platform's bridge is; QAccessible::setActive()
// tells the activation observers.
class AccessibilityWatch final : public QAccessible::ActivationObserver {
public:
    void accessibilityActiveChanged(bool active) override { m_active = active; }
    bool active() const { return m_active; }

private:
    bool m_active = false;
};

}  // namespace

bool TextPane::accessibilityListening()
{
    static AccessibilityWatch* const watch = [] {
        auto* w = new AccessibilityWatch;  // as long as the program: Qt's list keeps it
        QAccessible::installActivationObserver(w);
        return w;
    }();
    return watch->active() || QAccessible::isActive();
}

TextPane::TextPane(QWidget* parent, Wrap wrap) : QsciScintilla(parent)
{
    accessibilityListening();  // watching from the first pane on
    setUtf8(true);
    setEolMode(EolUnix);
    sci(SCI_SETPASTECONVERTENDINGS, 1);
    sci(SCI_ALLOCATELINECHARACTERINDEX, SC_LINECHARACTERINDEX_UTF16);
    // Without the text-change kinds the component's own accessibility code, which counts from
    // the start of the document for every change, never runs. The changes are still told
    // before they happen and reported by flushChange() once they are done.
    sci(SCI_SETMODEVENTMASK, SC_MOD_BEFOREINSERT | SC_MOD_BEFOREDELETE | SC_MOD_CHANGEFOLD);
    connect(this, &QsciScintillaBase::SCN_MODIFIED, this,
            [this](int position, int type, const char* text, int length) {
                if (!(type & (SC_MOD_BEFOREINSERT | SC_MOD_BEFOREDELETE)))
                    return;
                if (accessibilityListening()) {
                    // Told before the edit: the removed text is still there to read; what is
                    // inserted (the component gives no text here) is read once it is in.
                    readPendingInsert();
                    const bool inserted = type & SC_MOD_BEFOREINSERT;
                    m_accessibleEdits.push_back(
                        {inserted, toUtf16(position),
                         inserted ? (text ? QString::fromUtf8(text, length) : QString())
                                  : textRange(position, position + length)});
                    if (inserted && !text) {
                        m_insertFrom = position;
                        m_insertTo = position + length;
                    }
                }
                // Any edit may have mended what a mark points at, on its line or elsewhere (a
                // missing end tag is reported where the parser noticed it): the pane's marks go,
                // and the next run puts back those that still hold.
                if (!m_marks.empty())
                    clearMarks();
                if (!m_quiet)
                    m_changePending = true;
            });
    connect(this, &QsciScintillaBase::SCN_UPDATEUI, this, [this](int updated) {
        if (updated & SC_UPDATE_CONTENT)
            flushChange();
        if (accessibilityListening()) {
            tellAccessibleEdits();
            if (updated & (SC_UPDATE_SELECTION | SC_UPDATE_CONTENT)) {
                QAccessibleTextCursorEvent moved(this, int(toUtf16(sci(SCI_GETCURRENTPOS))));
                QAccessible::updateAccessibility(&moved);
            }
        } else {
            m_accessibleEdits.clear();
            m_insertFrom = m_insertTo = -1;
        }
        if ((updated & SC_UPDATE_SELECTION) && !m_gapMoveScheduled) {
            m_gapMoveScheduled = true;
            QTimer::singleShot(0, this, [this] {
                m_gapMoveScheduled = false;
                moveGapToCaret();
            });
        }
    });
    sci(SCI_CLEARALLCMDKEYS);
    for (const KeyBinding& k : kKeys)
        sci(SCI_ASSIGNCMDKEY, k.key + (k.mods << 16), k.command);
    if (wrap == Wrap::Words) {
        setWrapMode(WrapWord);
        sci(SCI_SETHSCROLLBAR, 0);
    }
    setMarginWidth(1, 0);
    setTabWidth(4);
    markerDefine(Circle, kErrorMarker);
    setMarkerBackgroundColor(QColor(0xd0, 0x20, 0x20), kErrorMarker);
    markerDefine(Circle, kWarningMarker);
    setMarkerBackgroundColor(QColor(0xe0, 0xa0, 0x00), kWarningMarker);
    sci(SCI_INDICSETSTYLE, kMarkIndicator, INDIC_SQUIGGLE);
    sci(SCI_INDICSETFORE, kMarkIndicator, 0x2020d0);
    setMarginMarkerMask(kMarkMargin, (1 << kErrorMarker) | (1 << kWarningMarker));
    setFont(wrap == Wrap::None ? paneFont() : QWidget::font());
}

QFont TextPane::paneFont()
{
    QFont f;
    f.setFamilies({QStringLiteral("ＭＳ ゴシック"), QStringLiteral("MS Gothic"),
                   QStringLiteral("IPAGothic"), QStringLiteral("Noto Sans Mono CJK JP"),
                   QStringLiteral("monospace")});
    f.setStyleHint(QFont::TypeWriter);
    f.setPointSize(9);
    return f;
}

void TextPane::setFont(const QFont& f)
{
    m_font = f;
    QsciScintilla::setFont(f);
    if (lexer())
        lexer()->setFont(f, -1);
    QWidget::setFont(f);
}

// Positions ---------------------------------------------------------------------------------

qsizetype TextPane::toUtf16(qsizetype bytePos) const
{
    const long line = sci(SCI_LINEFROMPOSITION, bytePos);
    const long lineStart = sci(SCI_POSITIONFROMLINE, line);
    return sci(SCI_INDEXPOSITIONFROMLINE, line, SC_LINECHARACTERINDEX_UTF16)
        + sci(SCI_COUNTCODEUNITS, lineStart, bytePos);
}

qsizetype TextPane::fromUtf16(qsizetype offset) const
{
    if (offset <= 0)
        return 0;
    const long line = sci(SCI_LINEFROMINDEXPOSITION, offset, SC_LINECHARACTERINDEX_UTF16);
    const long lineStart = sci(SCI_POSITIONFROMLINE, line);
    const qsizetype inLine = offset - sci(SCI_INDEXPOSITIONFROMLINE, line, SC_LINECHARACTERINDEX_UTF16);
    const long lineEnd = sci(SCI_GETLINEENDPOSITION, line);
    if (inLine >= sci(SCI_COUNTCODEUNITS, lineStart, lineEnd))
        return lineEnd;
    return sci(SCI_POSITIONRELATIVECODEUNITS, lineStart, inLine);
}

qsizetype TextPane::toModel(qsizetype bytePos) const
{
    // Each LF counts one in the line index and two in the model.
    return toUtf16(bytePos) + sci(SCI_LINEFROMPOSITION, bytePos);
}

qsizetype TextPane::toBytes(qsizetype modelPos) const
{
    if (modelPos <= 0)
        return 0;
    // The last line whose model start is at or before modelPos; no line starts later than the
    // one the UTF-16 index alone names.
    long lo = 0;
    long hi = sci(SCI_LINEFROMINDEXPOSITION, modelPos, SC_LINECHARACTERINDEX_UTF16);
    while (lo < hi) {
        const long mid = lo + (hi - lo + 1) / 2;
        if (sci(SCI_INDEXPOSITIONFROMLINE, mid, SC_LINECHARACTERINDEX_UTF16) + mid <= modelPos)
            lo = mid;
        else
            hi = mid - 1;
    }
    const long lineStart = sci(SCI_POSITIONFROMLINE, lo);
    const qsizetype inLine
        = modelPos - (sci(SCI_INDEXPOSITIONFROMLINE, lo, SC_LINECHARACTERINDEX_UTF16) + lo);
    // A position inside or past the line break lands at the end of the line.
    const long lineEnd = sci(SCI_GETLINEENDPOSITION, lo);
    if (inLine >= sci(SCI_COUNTCODEUNITS, lineStart, lineEnd))
        return lineEnd;
    return sci(SCI_POSITIONRELATIVECODEUNITS, lineStart, inLine);
}

QString TextPane::textRange(qsizetype fromByte, qsizetype toByte) const
{
    if (toByte <= fromByte)
        return QString();
    const char* p = reinterpret_cast<const char*>(
        sci(SCI_GETRANGEPOINTER, fromByte, toByte - fromByte));
    return QString::fromUtf8(p, toByte - fromByte);
}

// The text ----------------------------------------------------------------------------------

QByteArray TextPane::shownUtf8() const
{
    const long n = sci(SCI_GETLENGTH);
    const char* p = reinterpret_cast<const char*>(sci(SCI_GETCHARACTERPOINTER));
    return QByteArray(p, n);
}

QByteArray TextPane::textUtf8() const
{
    ensureFilled();
    return shownUtf8();
}

QByteArray TextPane::utf8View() const
{
    ensureFilled();
    const long n = sci(SCI_GETLENGTH);
    const char* p = reinterpret_cast<const char*>(sci(SCI_GETCHARACTERPOINTER));
    return QByteArray::fromRawData(p, n);
}

QString TextPane::crlfFromUtf8(const QByteArray& utf8)
{
    return crlfFromPaneUtf8(utf8);
}

QString TextPane::text() const { return crlfFromUtf8(textUtf8()); }

RawPaneText TextPane::rawText() const
{
    RawPaneText raw;
    raw.utf8 = textUtf8();
    raw.toText = &crlfFromPaneUtf8;
    return raw;
}

qsizetype TextPane::length() const
{
    ensureFilled();
    return toModel(sci(SCI_GETLENGTH));
}

qsizetype TextPane::utf8Length() const
{
    ensureFilled();
    return sci(SCI_GETLENGTH);
}

void TextPane::flushChange()
{
    if (!m_changePending)
        return;
    m_changePending = false;
    emit changed();
}

void TextPane::replaceBytes(qsizetype from, qsizetype to, const QByteArray& bytes,
                            bool forceChanged)
{
    flushChange();
    const char* old = reinterpret_cast<const char*>(sci(SCI_GETRANGEPOINTER, from, to - from));
    const qsizetype oldSize = to - from;
    // Only the part that really differs is replaced, so that undo, scrolling and speed survive;
    // the cut never falls inside a character.
    qsizetype prefix = 0;
    const qsizetype maxCommon = std::min(oldSize, bytes.size());
    while (prefix < maxCommon && old[prefix] == bytes[prefix])
        ++prefix;
    while (prefix > 0 && prefix < bytes.size() && isContinuation(bytes[prefix]))
        --prefix;
    qsizetype suffix = 0;
    while (suffix < maxCommon - prefix && old[oldSize - 1 - suffix] == bytes[bytes.size() - 1 - suffix])
        ++suffix;
    while (suffix > 0 && isContinuation(old[oldSize - suffix]))
        --suffix;
    if (prefix + suffix < oldSize || prefix + suffix < bytes.size()) {
        sci(SCI_BEGINUNDOACTION);
        sci(SCI_SETTARGETRANGE, from + prefix, to - suffix);
        const qsizetype inserted = bytes.size() - prefix - suffix;
        // Kept up line by line, the UTF-16 line index costs more than built again at once
        // where most of the text is new.
        const bool rebuildIndex =
            inserted >= kFillChunk && inserted * 2 >= sci(SCI_GETLENGTH) - oldSize + bytes.size();
        if (rebuildIndex)
            sci(SCI_RELEASELINECHARACTERINDEX, SC_LINECHARACTERINDEX_UTF16);
        sci(SCI_REPLACETARGET, inserted, reinterpret_cast<long>(bytes.constData() + prefix));
        if (rebuildIndex)
            sci(SCI_ALLOCATELINECHARACTERINDEX, SC_LINECHARACTERINDEX_UTF16);
        sci(SCI_ENDUNDOACTION);
        // After a big edit, room for typing: the buffer would otherwise grow (a copy of all of
        // it) at some keystroke soon after. A buffer with the room already is left as it is.
        if (inserted >= kFillChunk)
            sci(SCI_ALLOCATE, sci(SCI_GETLENGTH) + (1 << 16));
    }
    if (forceChanged)
        m_changePending = true;
    flushChange();
}

void TextPane::setText(QString newText) { setWholeText(lfUtf8(newText)); }

void TextPane::setTextUtf8(QByteArray utf8) { setWholeText(lfUtf8(std::move(utf8))); }

void TextPane::setWholeText(const QByteArray& utf8)
{
    ensureFilled();  // undo gives back the whole former text
    // A pane with nothing to go back to (empty, no history) takes its first text as its
    // starting point: an undo step would only keep a second copy of all of it.
    const bool fresh = sci(SCI_GETLENGTH) == 0 && !sci(SCI_CANUNDO) && !sci(SCI_CANREDO);
    if (fresh)
        sci(SCI_SETUNDOCOLLECTION, 0);
    replaceBytes(0, sci(SCI_GETLENGTH), utf8, true);
    if (fresh) {
        sci(SCI_EMPTYUNDOBUFFER);
        sci(SCI_SETUNDOCOLLECTION, 1);
    }
    sci(SCI_GOTOPOS, 0);
}

void TextPane::setTextWithoutUndo(QString newText) { setUtf8WithoutUndo(lfUtf8(newText)); }

void TextPane::setUtf8WithoutUndo(QByteArray utf8)
{
    dropFill();
    utf8 = lfUtf8(std::move(utf8));
    m_quiet = true;
    sci(SCI_SETUNDOCOLLECTION, 0);
    const qsizetype start = utf8.size() > kFillChunk ? fillStartEnd(utf8, kFillChunk) : 0;
    sci(SCI_CLEARALL);
    // All the room at once: grown step by step, the buffer (and its styles) would be copied at
    // every step, the old and the new one side by side.
    sci(SCI_ALLOCATE, withRoom(utf8.size()));
    if (start == 0) {
        sci(SCI_APPENDTEXT, utf8.size(), reinterpret_cast<long>(utf8.constData()));
        endFill();
    } else {
        // The lines of the start at once, the rest from the event loop in steps of whole lines.
        m_fill = std::move(utf8);
        m_fillPos = start;
        sci(SCI_APPENDTEXT, m_fillPos, reinterpret_cast<long>(m_fill.constData()));
        scheduleFill();
    }
    m_quiet = isFilling();
    m_changePending = false;
    emit changed();
    sci(SCI_GOTOPOS, 0);
}

void TextPane::finishFill()
{
    if (!isFilling())
        return;
    sci(SCI_APPENDTEXT, m_fill.size() - m_fillPos,
        reinterpret_cast<long>(m_fill.constData() + m_fillPos));
    endFill();
}

void TextPane::endFill()
{
    m_fill = QByteArray();
    m_fillPos = 0;
    sci(SCI_EMPTYUNDOBUFFER);
    sci(SCI_SETUNDOCOLLECTION, 1);
    sci(SCI_SETSAVEPOINT);
    sci(SCI_ALLOCATE, withRoom(sci(SCI_GETLENGTH)));
    m_quiet = false;
}

void TextPane::fillStep()
{
    // Whole lines only, so that no line is ever laid out again for a part appended to it;
    // a step of a few megabytes keeps the window answering in between.
    const qsizetype left = m_fill.size() - m_fillPos;
    qsizetype n = left;
    if (left > kFillStep) {
        const qsizetype end = m_fill.lastIndexOf('\n', m_fillPos + kFillStep - 1) + 1;
        if (end > m_fillPos)
            n = end - m_fillPos;
    }
    if (n >= left) {
        finishFill();
        return;
    }
    sci(SCI_APPENDTEXT, n, reinterpret_cast<long>(m_fill.constData() + m_fillPos));
    m_fillPos += n;
    scheduleFill();
}

void TextPane::scheduleFill()
{
    if (m_fillScheduled)
        return;
    m_fillScheduled = true;
    // Two turns of the event loop: what is in is painted in the first.
    QTimer::singleShot(0, this, [this] {
        QTimer::singleShot(0, this, [this] {
            m_fillScheduled = false;
            if (isFilling())
                fillStep();
        });
    });
}

void TextPane::moveGapToCaret()
{
    // Below this the move costs less than the keystroke's other work.
    constexpr long kWorthMoving = 1 << 20;
    const long length = sci(SCI_GETLENGTH);
    const long caret = sci(SCI_GETCURRENTPOS);
    if (isFilling() || length < kWorthMoving || caret <= 0 || caret >= length)
        return;
    // The component has no call for it, but a range asked for across the gap moves the gap to
    // the range's start. Where the gap is shows in the addresses of single bytes: in front of
    // it they lie where they would without one.
    const auto at = [this](long pos) { return sci(SCI_GETRANGEPOINTER, pos, 0); };
    const long base = at(0);
    long lo = 0;
    long hi = length;  // the gap's place lies in [lo, hi]
    while (lo < hi) {
        const long mid = lo + (hi - lo) / 2;
        if (at(mid) - base == mid)
            lo = mid + 1;
        else
            hi = mid;
    }
    const long gap = lo;
    if (gap > caret) {
        sci(SCI_GETRANGEPOINTER, caret, gap - caret + 1);
    } else if (caret - gap >= kWorthMoving) {
        // The gap only goes back from the end: there first.
        sci(SCI_GETCHARACTERPOINTER);
        sci(SCI_GETRANGEPOINTER, caret, length - caret + 1);
    }
}

void TextPane::dropFill()
{
    if (isFilling())
        endFill();
}

void TextPane::ensureFilled() const
{
    if (isFilling())
        const_cast<TextPane*>(this)->finishFill();
}

// Caret and selection -----------------------------------------------------------------------

qsizetype TextPane::selStart() const
{
    ensureFilled();
    return toModel(sci(SCI_GETSELECTIONSTART));
}

void TextPane::setSelStart(qsizetype pos)
{
    ensureFilled();
    sci(SCI_GOTOPOS, toBytes(pos));
}

void TextPane::select(qsizetype from, qsizetype to)
{
    ensureFilled();
    sci(SCI_SETSEL, toBytes(from), toBytes(to));
}

qsizetype TextPane::selectionLength() const
{
    return toModel(sci(SCI_GETSELECTIONEND)) - toModel(sci(SCI_GETSELECTIONSTART));
}

TextPane::CaretContext TextPane::caretContext() const
{
    ensureFilled();
    const long pos = sci(SCI_GETSELECTIONSTART);
    const long line = sci(SCI_LINEFROMPOSITION, pos);
    const long lineStart = sci(SCI_POSITIONFROMLINE, line);
    CaretContext ctx;
    ctx.text = textRange(lineStart, sci(SCI_GETLINEENDPOSITION, line));
    ctx.caret = sci(SCI_COUNTCODEUNITS, lineStart, pos);
    ctx.offset = toModel(lineStart);
    if (line > 0) {
        ctx.text.prepend(QLatin1String("\r\n"));
        ctx.caret += 2;
        ctx.offset -= 2;
    }
    return ctx;
}

void TextPane::applyEdit(const TextEdit& edit)
{
    ensureFilled();
    const qsizetype from = toBytes(edit.position);
    const qsizetype to = toBytes(edit.position + edit.removed);
    replaceBytes(from, to, lfUtf8(edit.inserted), true);
    sci(SCI_GOTOPOS, edit.setCaret ? toBytes(edit.caret) : 0);
}

void TextPane::readPendingInsert()
{
    if (m_insertFrom < 0)
        return;
    if (!m_accessibleEdits.empty() && m_accessibleEdits.back().inserted)
        m_accessibleEdits.back().text = textRange(m_insertFrom, m_insertTo);
    m_insertFrom = m_insertTo = -1;
}

void TextPane::tellAccessibleEdits()
{
    readPendingInsert();
    std::vector<AccessibleEdit> edits;
    edits.swap(m_accessibleEdits);
    for (const AccessibleEdit& e : edits) {
        // Offsets count LF breaks, as the text the interface reads.
        if (e.inserted) {
            QAccessibleTextInsertEvent ev(this, int(e.offset), e.text);
            QAccessible::updateAccessibility(&ev);
        } else {
            QAccessibleTextRemoveEvent ev(this, int(e.offset), e.text);
            QAccessible::updateAccessibility(&ev);
        }
    }
}

// Marks -------------------------------------------------------------------------------------

void TextPane::markLine(qsizetype line, Mark kind, const QString& tooltip)
{
    if (line < 0 || line >= lines())
        return;
    if (marginWidth(kMarkMargin) == 0) {
        setMarginType(kMarkMargin, SymbolMargin);
        setMarginWidth(kMarkMargin, 14);
    }
    const int handle = markerAdd(int(line), kind == Mark::Error ? kErrorMarker : kWarningMarker);
    m_marks.emplace_back(handle, tooltip);
    const long start = sci(SCI_POSITIONFROMLINE, line);
    sci(SCI_SETINDICATORCURRENT, kMarkIndicator);
    sci(SCI_INDICATORFILLRANGE, start, sci(SCI_GETLINEENDPOSITION, line) - start);
}

void TextPane::clearMarks()
{
    markerDeleteAll(kErrorMarker);
    markerDeleteAll(kWarningMarker);
    m_marks.clear();
    sci(SCI_SETINDICATORCURRENT, kMarkIndicator);
    sci(SCI_INDICATORCLEARRANGE, 0, sci(SCI_GETLENGTH));
}

QString TextPane::markTooltip(qsizetype line) const
{
    QStringList tips;
    for (const auto& [handle, tip] : m_marks)
        if (markerLine(handle) == line)
            tips << tip;
    return tips.join(QLatin1Char('\n'));
}

void TextPane::showMarkTooltip(const QPoint& pos)
{
    const long byte = sci(SCI_POSITIONFROMPOINT, pos.x(), pos.y());
    const QString tip = markTooltip(sci(SCI_LINEFROMPOSITION, byte));
    if (tip.isEmpty())
        QToolTip::hideText();
    else
        QToolTip::showText(viewport()->mapToGlobal(pos), tip, viewport());
}

// Events ------------------------------------------------------------------------------------

bool TextPane::event(QEvent* e)
{
    const bool result = QsciScintilla::event(e);
    flushChange();
    return result;
}

bool TextPane::viewportEvent(QEvent* e)
{
    if (e->type() == QEvent::ToolTip && !m_marks.empty()) {
        showMarkTooltip(static_cast<QHelpEvent*>(e)->pos());
        return true;
    }
    const bool result = QsciScintilla::viewportEvent(e);
    flushChange();
    return result;
}

void TextPane::keyPressEvent(QKeyEvent* e)
{
    // Every key but moving about in what is there works on the whole text: Ctrl+A and Ctrl+C
    // take all of it, typing lands in it, Ctrl+End goes to its real end.
    if (needsWholeText(*e))
        ensureFilled();
    const Qt::KeyboardModifiers mods = e->modifiers() & ~(Qt::KeypadModifier | Qt::ShiftModifier);
    const bool enter = e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter;
    // An open completion list takes Enter and Tab as its choice, before any line or tab goes in.
    if ((enter || e->key() == Qt::Key_Tab) && mods == Qt::NoModifier && sci(SCI_AUTOCACTIVE)) {
        e->accept();
        sci(SCI_AUTOCCOMPLETE);
        return;
    }
    if (enter && mods == Qt::NoModifier) {
        e->accept();
        if (m_enterConsumed) {
            emit enterPressed();
            return;
        }
        sci(SCI_REPLACESEL, 0, reinterpret_cast<long>("\n"));
        sci(SCI_SCROLLCARET);
        return;
    }
    // Tab puts in a tab in place of the selection, as a text box does; it never indents lines.
    if (e->key() == Qt::Key_Tab && mods == Qt::NoModifier && !e->modifiers().testFlag(Qt::ShiftModifier)) {
        e->accept();
        if (!isReadOnly())
            sci(SCI_REPLACESEL, 0, reinterpret_cast<long>("\t"));
        return;
    }
    if (e->key() == Qt::Key_Backtab) {
        e->accept();
        return;
    }
    // A key with Ctrl or Alt that the key map does not bind puts no text in, as in a text box
    // (AltGr, which types characters, is not Alt here; on Windows it arrives as Ctrl+Alt).
    const bool altGr = mods.testFlag(Qt::ControlModifier) && mods.testFlag(Qt::AltModifier);
    if ((mods & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) && !altGr
        && !e->text().isEmpty()) {
        QKeyEvent bare(e->type(), e->key(), e->modifiers(), e->nativeScanCode(),
                       e->nativeVirtualKey(), e->nativeModifiers(), QString(), e->isAutoRepeat(),
                       quint16(e->count()));
        QsciScintilla::keyPressEvent(&bare);
        e->setAccepted(bare.isAccepted());
        return;
    }
    QsciScintilla::keyPressEvent(e);
}

void TextPane::inputMethodEvent(QInputMethodEvent* e)
{
    ensureFilled();
    QsciScintilla::inputMethodEvent(e);
}

void TextPane::contextMenuEvent(QContextMenuEvent* e)
{
    ensureFilled();
    QsciScintilla::contextMenuEvent(e);
}

void TextPane::dropEvent(QDropEvent* e)
{
    ensureFilled();
    QsciScintilla::dropEvent(e);
}

void TextPane::mousePressEvent(QMouseEvent* e)
{
    ensureFilled();  // a middle click pastes
    QsciScintilla::mousePressEvent(e);
}

void TextPane::changeEvent(QEvent* e)
{
    QsciScintilla::changeEvent(e);
    if (e->type() == QEvent::PaletteChange && !lexer())
        setPaper(palette().color(QPalette::Base));
}
