/*
 * Measures text on a grid of character cells and finds the longest line of a text. The ColumnIndex
 * constructor walks its line once and stores a Point in front of every step-th character, with the
 * end kept apart. A lookup picks the last stored Point at or before its target and lets scan walk
 * on from there, so it decodes about one step of characters at most, however long the line is. The
 * walk must start from a true Point, because a tab's width depends on the column reached so far.
 */
#include "core/text/ColumnIndex.h"

#include <QChar>

#include <algorithm>

namespace text {

namespace {

// Both bounds belong to the range. charCells searches kWide by halving and then looks at a single
// range, so the table must stay sorted by lo and free of overlaps.
struct Range {
    char32_t lo, hi;
};

// East Asian width W and F.
constexpr Range kWide[] = {
    {0x1100, 0x115F},   {0x231A, 0x231B},   {0x2329, 0x232A},   {0x23E9, 0x23EC},
    {0x23F0, 0x23F0},   {0x23F3, 0x23F3},   {0x25FD, 0x25FE},   {0x2614, 0x2615},
    {0x2648, 0x2653},   {0x267F, 0x267F},   {0x2693, 0x2693},   {0x26A1, 0x26A1},
    {0x26AA, 0x26AB},   {0x26BD, 0x26BE},   {0x26C4, 0x26C5},   {0x26CE, 0x26CE},
    {0x26D4, 0x26D4},   {0x26EA, 0x26EA},   {0x26F2, 0x26F3},   {0x26F5, 0x26F5},
    {0x26FA, 0x26FA},   {0x26FD, 0x26FD},   {0x2705, 0x2705},   {0x270A, 0x270B},
    {0x2728, 0x2728},   {0x274C, 0x274C},   {0x274E, 0x274E},   {0x2753, 0x2755},
    {0x2757, 0x2757},   {0x2795, 0x2797},   {0x27B0, 0x27B0},   {0x27BF, 0x27BF},
    {0x2B1B, 0x2B1C},   {0x2B50, 0x2B50},   {0x2B55, 0x2B55},   {0x2E80, 0x2E99},
    {0x2E9B, 0x2EF3},   {0x2F00, 0x2FD5},   {0x2FF0, 0x303E},   {0x3041, 0x3096},
    {0x3099, 0x30FF},   {0x3105, 0x312F},   {0x3131, 0x318E},   {0x3190, 0x31E5},
    {0x31EF, 0x321E},   {0x3220, 0x3247},   {0x3250, 0xA48C},   {0xA490, 0xA4C6},
    {0xA960, 0xA97C},   {0xAC00, 0xD7A3},   {0xF900, 0xFAFF},   {0xFE10, 0xFE19},
    {0xFE30, 0xFE52},   {0xFE54, 0xFE66},   {0xFE68, 0xFE6B},   {0xFF01, 0xFF60},
    {0xFFE0, 0xFFE6},   {0x16FE0, 0x16FE4}, {0x16FF0, 0x16FF1}, {0x17000, 0x187F7},
    {0x18800, 0x18CD5}, {0x18D00, 0x18D08}, {0x1AFF0, 0x1AFFE}, {0x1B000, 0x1B122},
    {0x1B132, 0x1B132}, {0x1B150, 0x1B152}, {0x1B155, 0x1B155}, {0x1B164, 0x1B167},
    {0x1B170, 0x1B2FB}, {0x1F004, 0x1F004}, {0x1F0CF, 0x1F0CF}, {0x1F18E, 0x1F18E},
    {0x1F191, 0x1F19A}, {0x1F200, 0x1F202}, {0x1F210, 0x1F23B}, {0x1F240, 0x1F248},
    {0x1F250, 0x1F251}, {0x1F260, 0x1F265}, {0x1F300, 0x1F320}, {0x1F32D, 0x1F335},
    {0x1F337, 0x1F37C}, {0x1F37E, 0x1F393}, {0x1F3A0, 0x1F3CA}, {0x1F3CF, 0x1F3D3},
    {0x1F3E0, 0x1F3F0}, {0x1F3F4, 0x1F3F4}, {0x1F3F8, 0x1F43E}, {0x1F440, 0x1F440},
    {0x1F442, 0x1F4FC}, {0x1F4FF, 0x1F53D}, {0x1F54B, 0x1F54E}, {0x1F550, 0x1F567},
    {0x1F57A, 0x1F57A}, {0x1F595, 0x1F596}, {0x1F5A4, 0x1F5A4}, {0x1F5FB, 0x1F64F},
    {0x1F680, 0x1F6C5}, {0x1F6CC, 0x1F6CC}, {0x1F6D0, 0x1F6D2}, {0x1F6D5, 0x1F6D7},
    {0x1F6DC, 0x1F6DF}, {0x1F6EB, 0x1F6EC}, {0x1F6F4, 0x1F6FC}, {0x1F7E0, 0x1F7EB},
    {0x1F7F0, 0x1F7F0}, {0x1F90C, 0x1F93A}, {0x1F93C, 0x1F945}, {0x1F947, 0x1F9FF},
    {0x1FA70, 0x1FA7C}, {0x1FA80, 0x1FA88}, {0x1FA90, 0x1FABD}, {0x1FABF, 0x1FAC5},
    {0x1FACE, 0x1FADB}, {0x1FAE0, 0x1FAE8}, {0x1FAF0, 0x1FAF8}, {0x20000, 0x2FFFD},
    {0x30000, 0x3FFFD},
};

// Decodes the character at p (valid UTF-8) and tells its length in bytes.
inline char32_t decode(const unsigned char* p, int& len)
{
    // The lead byte alone decides how many bytes are read, with no check against the end of the
    // text; that is why the text has to be valid up to its last byte.
    const unsigned char b = p[0];
    if (b < 0x80) {
        len = 1;
        return b;
    }
    if (b < 0xE0) {
        len = 2;
        return char32_t(b & 0x1F) << 6 | (p[1] & 0x3F);
    }
    if (b < 0xF0) {
        len = 3;
        // E3 81 82 gives 0x3000, 0x40 and 0x02, together U+3042.
        return char32_t(b & 0x0F) << 12 | char32_t(p[1] & 0x3F) << 6 | (p[2] & 0x3F);
    }
    len = 4;
    return char32_t(b & 0x07) << 18 | char32_t(p[1] & 0x3F) << 12 | char32_t(p[2] & 0x3F) << 6
        | (p[3] & 0x3F);
}

}  // namespace

int charCells(char32_t c)
{
    // Control characters count one cell as well, which the callers' handling of tabs has to
    // precede.
    if (c < 0x300)
        return 1;
    if ((c >= 0x1160 && c <= 0x11FF) || (c >= 0x200B && c <= 0x200F) || (c >= 0x2060 && c <= 0x2064)
        || c == 0xFEFF)
        return 0;
    const QChar::Category cat = QChar::category(c);
    // Must come before the table: U+3099 lies in the wide range that starts with it, yet it is a
    // combining mark and takes no cell.
    if (cat == QChar::Mark_NonSpacing || cat == QChar::Mark_Enclosing)
        return 0;
    // The first wide range starts at 0x1100, so nothing below it needs the search.
    if (c < 0x1100)
        return 1;
    // Finds the first range that begins behind c, which leaves the one before it as the only
    // candidate. For 0x3042 that is 0x3041 to 0x3096, giving 2; 0x3097 gets the same candidate but
    // lies behind its end, giving 1.
    const auto it = std::upper_bound(std::begin(kWide), std::end(kWide), c,
                                     [](char32_t v, const Range& r) { return v < r.lo; });
    return it != std::begin(kWide) && c <= std::prev(it)->hi ? 2 : 1;
}

qsizetype longestLineLength(QStringView text)
{
    qsizetype longest = 0;
    qsizetype start = 0;
    const char16_t* p = text.utf16();
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = p[i];
        // One comparison passes most characters; tabs and other controls up to CR go on to the
        // exact test below.
        if (c > u'\r' && c != 0x2028 && c != 0x2029)
            continue;
        if (c == u'\n' || c == u'\r' || c == 0x2028 || c == 0x2029) {
            longest = std::max(longest, i - start);
            // CR LF is one line end: "ab", CR, LF, "cde" measures 2, then start becomes 4 and the
            // rest measures 3.
            if (c == u'\r' && i + 1 < n && p[i + 1] == u'\n')
                ++i;
            start = i + 1;
        }
    }
    // The last line has no terminator and is measured here; an empty text gives 0.
    return std::max(longest, n - start);
}

qsizetype longestLineLength(QByteArrayView utf8)
{
    const auto* p = reinterpret_cast<const unsigned char*>(utf8.data());
    const qsizetype n = utf8.size();
    qsizetype longest = 0;
    qsizetype start = 0;
    // A line has no more UTF-16 units than bytes: only lines longer in bytes than the longest
    // so far are counted, so that a text of short lines is read once.
    const auto endLine = [&](qsizetype end) {
        if (end - start <= longest)
            return;
        qsizetype units = 0;
        // A unit is counted for each byte that begins a character, and a second one for a lead of
        // 0xF0 or more, whose character needs a surrogate pair. U+00E9 has 2 bytes and counts 1,
        // U+1F600 has 4 and counts 2.
        for (qsizetype i = start; i < end; ++i)
            units += qsizetype((p[i] & 0xC0) != 0x80) + qsizetype(p[i] >= 0xF0);
        longest = std::max(longest, units);
    };
    for (qsizetype i = 0; i < n; ++i) {
        const unsigned char b = p[i];
        // 0xE2 is let through because U+2028 and U+2029 are E2 80 A8 and E2 80 A9. It cannot be a
        // continuation byte, so a match is always at the start of a character.
        if (b > '\r' && b != 0xE2)
            continue;
        if (b == '\n' || b == '\r') {
            endLine(i);
            if (b == '\r' && i + 1 < n && p[i + 1] == '\n')
                ++i;
            start = i + 1;
        } else if (b == 0xE2 && i + 2 < n && p[i + 1] == 0x80 && (p[i + 2] == 0xA8 || p[i + 2] == 0xA9)) {
            endLine(i);
            i += 2;
            start = i + 1;
        }
    }
    endLine(n);
    return longest;
}

int ColumnIndex::cellsAt(char32_t c, qsizetype col) const
{
    // A tab reaches to the next multiple of the width: with width 8 it takes 6 cells at column 10
    // and all 8 at column 16, never 0.
    if (c == U'\t')
        return int(m_tabWidth - col % m_tabWidth);
    return charCells(c);
}

// Walks from p, one character at a time, until stop(p, c, cells) says to stop in front of the
// character c, or the line ends.
template <typename Stop>
ColumnIndex::Point ColumnIndex::scan(Point p, Stop stop) const
{
    const auto* data = reinterpret_cast<const unsigned char*>(m_line.data());
    const qsizetype n = m_line.size();
    while (p.byte < n) {
        int len = 1;
        const char32_t c = decode(data + p.byte, len);
        const int cells = cellsAt(c, p.col);
        // Asked before p moves, so the result stands in front of the character that stopped the
        // walk.
        if (stop(p, c, cells))
            break;
        p.byte += len;
        p.ch += 1;
        p.utf16 += c >= 0x10000 ? 2 : 1;
        p.col += cells;
    }
    return p;
}

// Width and step are raised to at least 1 because both are used as divisors.
ColumnIndex::ColumnIndex(QByteArrayView line, int tabWidth, qsizetype step)
    : m_line(line), m_tabWidth(std::max(1, tabWidth)), m_step(std::max<qsizetype>(1, step))
{
    m_marks.reserve(std::size_t(line.size() / m_step + 1));
    // Even an empty line gets this mark at zero, on which the lookups count to find one at or
    // before their target.
    m_marks.push_back(Point {});
    const auto* data = reinterpret_cast<const unsigned char*>(line.data());
    const qsizetype n = line.size();
    Point p;
    qsizetype untilMark = m_step;
    while (p.byte < n) {
        const unsigned char b = data[p.byte];
        // The result has to equal what charCells says, one cell. Controls take the other branch
        // because a tab is among them.
        if (b >= 0x20 && b < 0x80) {
            // Plain ASCII, the bulk of most output.
            ++p.byte;
            ++p.ch;
            ++p.utf16;
            ++p.col;
        } else {
            int len = 1;
            const char32_t c = decode(data + p.byte, len);
            p.col += cellsAt(c, p.col);
            p.byte += len;
            p.ch += 1;
            p.utf16 += c >= 0x10000 ? 2 : 1;
        }
        // A line of exactly 512 characters with step 512 gets a second mark at its end, and
        // atChar(512) needs it, since it reads mark 512 / 512 = 1.
        if (--untilMark == 0) {
            m_marks.push_back(p);
            untilMark = m_step;
        }
    }
    m_end = p;
    m_marks.shrink_to_fit();
}

ColumnIndex::Point ColumnIndex::atChar(qsizetype ch) const
{
    ch = std::clamp<qsizetype>(ch, 0, m_end.ch);
    // With step 512, character 1300 starts from mark 2, at character 1024, and walks 276 further.
    const Point& mark = m_marks[std::size_t(ch / m_step)];
    return scan(mark, [ch](const Point& p, char32_t, int) { return p.ch >= ch; });
}

// The key must not fall from one mark to the next, and v must not be negative: the first mark's
// key is 0, so there is then always a mark to step back to. Among equal keys the last mark wins.
template <typename Key>
static const ColumnIndex::Point& lastMarkAtOrBefore(const std::vector<ColumnIndex::Point>& marks,
                                                    qsizetype v, Key key)
{
    const auto it = std::upper_bound(marks.begin(), marks.end(), v,
                                     [key](qsizetype x, const ColumnIndex::Point& p) { return x < key(p); });
    return *std::prev(it);
}

ColumnIndex::Point ColumnIndex::atUtf16(qsizetype u) const
{
    u = std::clamp<qsizetype>(u, 0, m_end.utf16);
    const Point& mark = lastMarkAtOrBefore(m_marks, u, [](const Point& p) { return p.utf16; });
    // Stops where the character would reach past u. For a pair at units 4 and 5, u = 5 gives 4 + 2
    // > 5 and so the place in front of the pair.
    return scan(mark, [u](const Point& p, char32_t c, int) {
        return p.utf16 + (c >= 0x10000 ? 2 : 1) > u;
    });
}

ColumnIndex::Point ColumnIndex::atByte(qsizetype b) const
{
    b = std::clamp<qsizetype>(b, 0, m_end.byte);
    const Point& mark = lastMarkAtOrBefore(m_marks, b, [](const Point& p) { return p.byte; });
    const auto* data = reinterpret_cast<const unsigned char*>(m_line.data());
    // scan does not pass the character's length on, so it is decoded again. A character on bytes 3
    // to 5 is the answer for b = 3, 4 and 5.
    return scan(mark, [b, data](const Point& p, char32_t, int) {
        int len = 1;
        decode(data + p.byte, len);
        return p.byte + len > b;
    });
}

ColumnIndex::Point ColumnIndex::atColumn(qsizetype col) const
{
    if (col <= 0)
        col = 0;
    const Point& mark = lastMarkAtOrBefore(m_marks, col, [](const Point& p) { return p.col; });
    // A wide character at column 2 answers for columns 2 and 3. In "a", U+0301, "b", column 1
    // passes the mark and stops at "b". A column behind the line lets the walk run to the end.
    return scan(mark, [col](const Point& p, char32_t, int cells) {
        return cells > 0 && p.col + cells > col;
    });
}

char32_t ColumnIndex::charAt(const Point& p, int* cells) const
{
    // The end gives 0 with 0 cells, while a NUL character in the line gives 0 with 1 cell.
    if (p.byte >= m_line.size()) {
        if (cells)
            *cells = 0;
        return 0;
    }
    int len = 1;
    const char32_t c = decode(reinterpret_cast<const unsigned char*>(m_line.data()) + p.byte, len);
    if (cells)
        *cells = cellsAt(c, p.col);
    return c;
}

ColumnIndex::Point ColumnIndex::next(const Point& p) const
{
    // Lets exactly one character pass, then stops; at the end of the line p comes back unchanged.
    bool first = true;
    return scan(p, [&first](const Point&, char32_t, int) {
        const bool stop = !first;
        first = false;
        return stop;
    });
}

qsizetype ColumnIndex::indexBytes() const
{
    // Capacity is counted, not size, as that is what the vector holds in memory.
    return qsizetype(sizeof(ColumnIndex) + m_marks.capacity() * sizeof(Point));
}

}  // namespace text
