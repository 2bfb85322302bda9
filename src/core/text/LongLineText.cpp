/*
 * Holds a text as one UTF-8 array and translates between line and character pairs, UTF-16 offsets
 * and bytes. The constructor cuts the array into lines and fills m_lines, m_lineStart and
 * m_selStart in step, so one index serves all three. A lookup finds the line by binary search and
 * leaves the place inside it to that line's ColumnIndex. Those indexes view the bytes of m_utf8,
 * which therefore must stay unchanged while they are in use. A plain search runs on the bytes; the
 * other kinds decode one line at a time.
 */
#include "core/text/LongLineText.h"

#include <QRegularExpression>
#include <QStringDecoder>

#include <algorithm>
#include <limits>

namespace text {

namespace {

QByteArray squeezedUtf8(const QString& text)
{
    // The conversion reserves three bytes per character; the text keeps what it uses.
    QByteArray utf8 = text.toUtf8();
    utf8.squeeze();
    return utf8;
}

enum class CharClass { Space, Word, Punctuation };

// Control characters count as space. Units from 0x80 up count as word characters, both halves of a
// surrogate pair included, so a run of Japanese text is one word.
CharClass classOf(QChar c)
{
    if (c.unicode() <= u' ')
        return CharClass::Space;
    if (c.unicode() >= 0x80 || c.isLetterOrNumber() || c == u'_')
        return CharClass::Word;
    return CharClass::Punctuation;
}

}  // namespace

// Tests the two ends separately, so the range itself may mix classes, as "a-b" does. "foo" is
// whole in "foo-bar", where the class changes at the hyphen, but not in "foobar". The test from <
// to comes first because it keeps both index accesses inside the text.
bool isWholeWord(QStringView text, qsizetype from, qsizetype to)
{
    const auto starts = [&](qsizetype at) {
        const CharClass c = classOf(text[at]);
        return c != CharClass::Space && (at == 0 || classOf(text[at - 1]) != c);
    };
    const auto ends = [&](qsizetype at) {
        const CharClass c = classOf(text[at - 1]);
        return c != CharClass::Space && (at == text.size() || classOf(text[at]) != c);
    };
    return from < to && starts(from) && ends(to);
}

// Stops at the next change of class, which may be a space: in "foobar baz", 1 gives 6. The result
// is at least from + 1, so a loop that uses it advances.
qsizetype nextWordStart(QStringView text, qsizetype from)
{
    qsizetype at = from + 1;
    while (at < text.size() && classOf(text[at]) == classOf(text[at - 1]))
        ++at;
    return at;
}

LongLineText::LongLineText(const QString& text, int tabWidth, qsizetype step)
    : LongLineText(squeezedUtf8(text), tabWidth, step)
{
}

LongLineText::LongLineText(QByteArray utf8, int tabWidth, qsizetype step) : m_utf8(std::move(utf8))
{
    // Read as unsigned, since a signed char would be negative for 0xE2 and the comparison below
    // would fail.
    const auto* data = reinterpret_cast<const unsigned char*>(m_utf8.constData());
    const qsizetype n = m_utf8.size();
    qsizetype start = 0;
    qsizetype sel = 0;
    const auto addLine = [&](qsizetype endByte) {
        m_lines.emplace_back(QByteArrayView(m_utf8.constData() + start, endByte - start), tabWidth,
                             step);
        m_lineStart.push_back(start);
        m_selStart.push_back(sel);
        const ColumnIndex::Point& e = m_lines.back().end();
        m_maxColumns = std::max(m_maxColumns, e.col);
        m_longestLine = std::max(m_longestLine, e.ch);
        // A break counts as two units whichever form the bytes have, because slice() writes it as
        // CR LF. In "ab\ncd" the second line starts at byte 3 but at m_selStart 4.
        sel += e.utf16 + 2;
    };
    for (qsizetype i = 0; i < n; ++i) {
        const unsigned char b = data[i];
        if (b == '\n' || b == '\r') {
            addLine(i);
            if (b == '\r' && i + 1 < n && data[i + 1] == '\n')
                ++i;
            start = i + 1;
        } else if (b == 0xE2 && i + 2 < n && data[i + 1] == 0x80
                   && (data[i + 2] == 0xA8 || data[i + 2] == 0xA9)) {
            // U+2028 and U+2029 take three bytes in UTF-8, so the line ends in front of the first
            // one and the next starts behind the third.
            addLine(i);
            i += 2;
            start = i + 1;
        }
    }
    // What follows the last break is a line even when empty. An empty text thus has one line,
    // which end() and clamp() rely on.
    addLine(n);
}

TextPos LongLineText::end() const
{
    return {lineCount() - 1, m_lines.back().end().ch};
}

// The line is clamped first, because the limit for the character is read from that line.
TextPos LongLineText::clamp(TextPos p) const
{
    p.line = std::clamp<qsizetype>(p.line, 0, lineCount() - 1);
    p.ch = std::clamp<qsizetype>(p.ch, 0, line(p.line).end().ch);
    return p;
}

QString LongLineText::text() const
{
    return slice({0, 0}, end());
}

QString LongLineText::slice(TextPos a, TextPos b) const
{
    a = clamp(a);
    b = clamp(b);
    if (b < a)
        std::swap(a, b);
    QStringDecoder decoder(QStringDecoder::Utf8);
    // The difference already includes two units for a break between the lines, so the buffer has
    // room for the whole slice. In "ab\ncd", from {0, 1} to {1, 1} is 5 - 1 = 4 units: b, CR, LF,
    // c.
    QString out(toSelStart(b) - toSelStart(a), Qt::Uninitialized);
    QChar* o = out.data();
    for (qsizetype l = a.line; l <= b.line; ++l) {
        const ColumnIndex& li = line(l);
        const qsizetype f = l == a.line ? li.atChar(a.ch).byte : 0;
        const qsizetype t = l == b.line ? li.atChar(b.ch).byte : li.bytes().size();
        const QByteArrayView part = li.bytes().sliced(f, t - f);
        // Decoded straight into the result: a 50 MB copy takes no second buffer.
        o = decoder.appendToBuffer(o, part);
        if (l != b.line) {
            *o++ = u'\r';
            *o++ = u'\n';
        }
    }
    out.truncate(o - out.constData());
    return out;
}

// The conversion through atChar is needed because a character outside the BMP is one character but
// two UTF-16 units.
qsizetype LongLineText::toSelStart(TextPos p) const
{
    p = clamp(p);
    return m_selStart[std::size_t(p.line)] + line(p.line).atChar(p.ch).utf16;
}

TextPos LongLineText::fromSelStart(qsizetype pos) const
{
    pos = std::max<qsizetype>(0, pos);
    const auto it = std::upper_bound(m_selStart.begin(), m_selStart.end(), pos);
    const qsizetype l = qsizetype(it - m_selStart.begin()) - 1;
    return {l, line(l).atUtf16(pos - m_selStart[std::size_t(l)]).ch};
}

TextPos LongLineText::fromLfOffset(qsizetype offset) const
{
    offset = std::max<qsizetype>(0, offset);
    // The last line starting at or in front of offset; line l starts at m_selStart[l] - l.
    qsizetype lo = 0;
    qsizetype hi = lineCount() - 1;
    while (lo < hi) {
        // Rounded up: with hi = lo + 1, rounding down would give mid = lo, and lo = mid would
        // repeat without end.
        const qsizetype mid = (lo + hi + 1) / 2;
        if (m_selStart[std::size_t(mid)] - mid <= offset)
            lo = mid;
        else
            hi = mid - 1;
    }
    return clamp({lo, line(lo).atUtf16(offset - (m_selStart[std::size_t(lo)] - lo)).ch});
}

// byte must not be negative, or no line would start at or in front of it.
TextPos LongLineText::atByte(qsizetype byte) const
{
    const auto it = std::upper_bound(m_lineStart.begin(), m_lineStart.end(), byte);
    const qsizetype l = qsizetype(it - m_lineStart.begin()) - 1;
    return {l, line(l).atByte(byte - m_lineStart[std::size_t(l)]).ch};
}

qsizetype LongLineText::byteOf(TextPos p) const
{
    p = clamp(p);
    return m_lineStart[std::size_t(p.line)] + line(p.line).atChar(p.ch).byte;
}

bool LongLineText::find(const QString& needle, TextPos from, bool backward, TextPos* start,
                        TextPos* end) const
{
    const QByteArray n = needle.toUtf8();
    if (n.isEmpty())
        return false;
    // A match of valid UTF-8 begins and ends on character boundaries, so searching the raw bytes
    // cannot hit the middle of a character.
    const qsizetype at = byteOf(from);
    qsizetype hit = -1;
    if (backward) {
        // The match has to end at or in front of the caret: at byte 10, a needle of 3 bytes may
        // start at 7 at the latest. The size test also keeps out a negative start, which
        // lastIndexOf would count from the end.
        hit = at >= n.size() ? m_utf8.lastIndexOf(n, at - n.size()) : -1;
        if (hit < 0)
            hit = m_utf8.lastIndexOf(n);
    } else {
        hit = m_utf8.indexOf(n, at);
        if (hit < 0)
            hit = m_utf8.indexOf(n);
    }
    if (hit < 0)
        return false;
    *start = atByte(hit);
    *end = atByte(hit + n.size());
    return true;
}

// Case-sensitive plain searches take the byte path above; the rest become a regular expression.
// Since lines are matched one at a time, such a match cannot span a line break. An invalid pattern
// gives the same result as no match.
bool LongLineText::find(const QString& needle, const FindOptions& options, TextPos from,
                        bool backward, TextPos* start, TextPos* end) const
{
    if (options.matchCase && !options.wholeWord && !options.regex)
        return find(needle, from, backward, start, end);
    if (needle.isEmpty())
        return false;
    QRegularExpression::PatternOptions reOptions = QRegularExpression::NoPatternOption;
    if (!options.matchCase)
        reOptions |= QRegularExpression::CaseInsensitiveOption;
    const QRegularExpression re(options.regex ? needle : QRegularExpression::escape(needle),
                                reOptions);
    if (!re.isValid())
        return false;
    const bool wholeWord = options.wholeWord && !options.regex;
    from = clamp(from);
    // Line by line, each decoded once: the matches in [lo, hi) UTF-16 units of line l, the
    // first one (or the last one when backward).
    // Decoded from UTF-8, the text is valid: checking it again for every match would cost the
    // whole line each time.
    constexpr auto kValid = QRegularExpression::DontCheckSubjectStringMatchOption;
    // The first match starting in [lo, hi) and ending by hi (whole words only when asked), or
    // with last, the one that starts last.
    const auto scan = [&](const QString& text, qsizetype lo, qsizetype hi, bool last) {
        const QStringView subject = QStringView(text).left(hi);
        std::pair<qsizetype, qsizetype> best {-1, -1};
        for (qsizetype at = lo; at < hi;) {
            const QRegularExpressionMatch m =
                re.match(subject, at, QRegularExpression::NormalMatch, kValid);
            if (!m.hasMatch())
                break;
            const qsizetype s = m.capturedStart();
            const qsizetype e = m.capturedEnd();
            // Empty matches, such as "a*" can give, are passed over. The word test gets the uncut
            // text, so a character behind hi still decides whether the word ends there.
            const bool good = e > s && (!wholeWord || isWholeWord(text, s, e));
            if (good) {
                best = {s, e};
                if (!last)
                    break;
            }
            // A whole word can start only where the class changes, so the rest of the run is
            // skipped. Looking for "foo" in "xfoofoo foo", the hit at 1 is rejected, the search
            // resumes at 7 and the hit at 8 is accepted.
            if (wholeWord && !good) {
                // One step at a time would be a search per character of a long word.
                at = std::min(hi, nextWordStart(text, s));
            } else {
                // The extra step after an empty match keeps the loop from finding it again at the
                // same place.
                at = e > s ? e : e + 1;
            }
        }
        return best;
    };
    // The first match in [lo, hi) UTF-16 units of line l (the last one when backward).
    const auto inLine = [&](qsizetype l, qsizetype lo, qsizetype hi) {
        const QString text = QString::fromUtf8(line(l).bytes());
        hi = std::min(hi, text.size());
        std::pair<qsizetype, qsizetype> best {-1, -1};
        if (!backward) {
            best = scan(text, lo, hi, false);
        } else {
            // Windows growing back from hi: a long line with many matches is not walked from
            // its start for the one in front of the caret.
            for (qsizetype w = 4096, from = hi; best.first < 0 && from > lo; w *= 4) {
                // With lo 0 and hi 10000, the first window starts at 5904 and the second at 0.
                // Each one ends at hi again, so a match across an earlier window's start is found
                // by a larger one.
                const qsizetype ws = std::max(lo, hi - w);
                best = scan(text, ws, hi, true);
                from = ws;
            }
        }
        if (best.first < 0)
            return false;
        *start = {l, line(l).atUtf16(best.first).ch};
        *end = {l, line(l).atUtf16(best.second).ch};
        return true;
    };
    // Matching works in UTF-16 units, so the caret is converted here and inLine converts the hit
    // back to characters.
    const qsizetype at = line(from.line).atChar(from.ch).utf16;
    const qsizetype n = lineCount();
    constexpr qsizetype kWhole = std::numeric_limits<qsizetype>::max();
    if (backward) {
        if (inLine(from.line, 0, at))
            return true;
        for (qsizetype i = 1; i <= n; ++i) {
            const qsizetype l = ((from.line - i) % n + n) % n;
            if (inLine(l, 0, kWhole))
                return true;
        }
        return false;
    }
    if (inLine(from.line, at, kWhole))
        return true;
    // Ends with i = n, the starting line once more from its beginning, so that a match in front of
    // the caret is found after wrapping.
    for (qsizetype i = 1; i <= n; ++i)
        if (inLine((from.line + i) % n, 0, kWhole))
            return true;
    return false;
}

qsizetype LongLineText::memoryBytes() const
{
    // Capacities are counted and not sizes, because spare room is held as well.
    qsizetype bytes = m_utf8.capacity() + qsizetype(sizeof(*this));
    for (const ColumnIndex& l : m_lines)
        bytes += l.indexBytes();
    bytes += qsizetype((m_lineStart.capacity() + m_selStart.capacity()) * sizeof(qsizetype));
    return bytes;
}

}  // namespace text
