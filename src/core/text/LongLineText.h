// A read-only text for a view that lays out only what is visible: held as UTF-8 (one byte per
// character of ASCII) with a column index per line. Positions map to and from the panes' model
// (CR LF between lines, UTF-16 units) so that the text and the caret carry over to a pane.
#pragma once

#include "core/text/ColumnIndex.h"

#include <QByteArray>
#include <QString>

#include <compare>
#include <vector>

namespace text {

// A place in the text: a line and a character (code point) of it.
struct TextPos {
    qsizetype line = 0;
    qsizetype ch = 0;
    friend auto operator<=>(const TextPos&, const TextPos&) = default;
};

// How a find compares: the panes' find bar offers the same three.
struct FindOptions {
    bool matchCase = false;
    bool wholeWord = false;  // not with regex, as in the panes
    bool regex = false;
};

// Whether text[from, to) is a whole word: it starts and ends where the kind of character
// changes (blank, word character, punctuation), as the panes' whole-word test tells them apart.
bool isWholeWord(QStringView text, qsizetype from, qsizetype to);
// Where the next whole word can start behind from: no whole word starts inside a run of one
// kind of character, so a search that rejected a match at from goes on from there.
qsizetype nextWordStart(QStringView text, qsizetype from);

class LongLineText {
public:
    LongLineText() : LongLineText(QString()) {}
    // CR LF, LF, lone CR, U+2028 and U+2029 end a line, as in the panes.
    explicit LongLineText(const QString& text, int tabWidth = 8,
                          qsizetype step = ColumnIndex::kDefaultStep);
    // The same for UTF-8, which the text keeps as it is.
    explicit LongLineText(QByteArray utf8, int tabWidth = 8,
                          qsizetype step = ColumnIndex::kDefaultStep);
    LongLineText(const LongLineText&) = delete;
    LongLineText& operator=(const LongLineText&) = delete;

    qsizetype lineCount() const { return qsizetype(m_lines.size()); }
    const ColumnIndex& line(qsizetype i) const { return m_lines[std::size_t(i)]; }
    qsizetype maxColumns() const { return m_maxColumns; }
    // The longest line in characters (code points).
    qsizetype longestLine() const { return m_longestLine; }
    TextPos end() const;
    TextPos clamp(TextPos p) const;

    // The whole text as a pane holds it: lines joined by CR LF.
    QString text() const;
    // The text as UTF-8 with its own line breaks.
    const QByteArray& utf8() const { return m_utf8; }
    // The text between a and b in the same form.
    QString slice(TextPos a, TextPos b) const;

    // The panes' SelStart of a place, and back.
    qsizetype toSelStart(TextPos p) const;
    TextPos fromSelStart(qsizetype pos) const;
    // The same with one unit per line break, as assistive technology reads a text.
    qsizetype toLfOffset(TextPos p) const { return toSelStart(p) - clamp(p).line; }
    TextPos fromLfOffset(qsizetype offset) const;

    // The next occurrence of needle (exact) starting at or behind from, or the last one ending
    // in front of from when backward; from the other end when there is none. Its start and
    // end, or false.
    bool find(const QString& needle, TextPos from, bool backward, TextPos* start,
              TextPos* end) const;
    // The same with the options of the find bar: a match never runs across a line break.
    bool find(const QString& needle, const FindOptions& options, TextPos from, bool backward,
              TextPos* start, TextPos* end) const;

    // The bytes this text holds: the UTF-8 and every index.
    qsizetype memoryBytes() const;

private:
    TextPos atByte(qsizetype byte) const;
    qsizetype byteOf(TextPos p) const;

    QByteArray m_utf8;
    std::vector<ColumnIndex> m_lines;
    std::vector<qsizetype> m_lineStart;  // byte offset of each line in m_utf8
    std::vector<qsizetype> m_selStart;   // SelStart in front of each line
    qsizetype m_maxColumns = 0;
    qsizetype m_longestLine = 0;
};

}  // namespace text
