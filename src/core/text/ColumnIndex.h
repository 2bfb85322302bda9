// Where the characters of one long line stand on the panes' grid. The panes' font gives every
// character of East Asian width W or F two cells and every other character one, so a column
// is an x position; checkpoints along the line make column <-> character lookups cheap
// without keeping a position per character.
#pragma once

#include <QByteArrayView>
#include <QStringView>

#include <vector>

namespace text {

// Cells that character c takes: 2 for wide and fullwidth, 0 for combining marks and
// zero-width format characters, 1 for everything else. A tab is not handled here.
int charCells(char32_t c);

// The longest line of text in UTF-16 units; CR LF, LF, lone CR, U+2028 and U+2029 end a line,
// as in the panes.
qsizetype longestLineLength(QStringView text);
// The same for UTF-8 text, still counted in UTF-16 units.
qsizetype longestLineLength(QByteArrayView utf8);

// One line held as UTF-8 (valid, without line breaks); the bytes are not copied and must
// outlive the index. Characters are code points: a surrogate pair is one character.
class ColumnIndex {
public:
    // A place in front of a character: its byte offset, its character index, its offset in
    // UTF-16 units and its column.
    struct Point {
        qsizetype byte = 0;
        qsizetype ch = 0;
        qsizetype utf16 = 0;
        qsizetype col = 0;
        friend bool operator==(const Point&, const Point&) = default;
    };

    static constexpr qsizetype kDefaultStep = 512;

    ColumnIndex() = default;
    explicit ColumnIndex(QByteArrayView line, int tabWidth = 8, qsizetype step = kDefaultStep);

    QByteArrayView bytes() const { return m_line; }
    // The place behind the last character.
    const Point& end() const { return m_end; }

    // The place in front of character ch (clamped to the line).
    Point atChar(qsizetype ch) const;
    // The place in front of the UTF-16 unit u; inside a surrogate pair, in front of the pair.
    Point atUtf16(qsizetype u) const;
    // The place in front of the character that starts at or covers byte b.
    Point atByte(qsizetype b) const;
    // The character whose cells hold column col, zero-width characters in front of it passed
    // over; end() when col lies behind the line.
    Point atColumn(qsizetype col) const;

    // The character at p (p must be in front of one) and the cells it takes there.
    char32_t charAt(const Point& p, int* cells = nullptr) const;
    // The place behind the character at p.
    Point next(const Point& p) const;

    // Bytes held by the index itself (not the line's bytes).
    qsizetype indexBytes() const;

private:
    template <typename Stop>
    Point scan(Point p, Stop stop) const;
    int cellsAt(char32_t c, qsizetype col) const;

    QByteArrayView m_line;
    int m_tabWidth = 8;
    qsizetype m_step = kDefaultStep;
    std::vector<Point> m_marks;  // in front of characters 0, step, 2*step, ...
    Point m_end;
};

}  // namespace text
