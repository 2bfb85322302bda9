/*
 * One forward pass over the bytes of an XML text turns an offset into the child indexes leading to
 * the node there, without building a tree. Scanner keeps a stack of open elements, numbers
 * children as it meets them, and returns as soon as the piece of markup holding the offset has
 * been measured. Its whole state is a CaretIndex::Mark, so a pass can stop between two pieces and
 * a later one go on from a copy. CaretIndex::build stores such copies; addressAt resumes from the
 * nearest one and needs the same text that was given to build.
 */
#include "core/text/NodeAddress.h"

#include <algorithm>
#include <cstring>

namespace editing {

namespace {

struct Frame {
    qsizetype next = 0;   // the index the next child gets
    bool inText = false;  // the last child is a run of text that goes on
};

// Returns an offset from s, not from `from`, or -1. The check on from also covers a start past the
// end, where n - from would turn into a huge unsigned length.
qsizetype find(const char* s, qsizetype from, qsizetype n, const char* what)
{
    const size_t len = std::strlen(what);
    if (from >= n)
        return -1;
    const void* hit = memmem(s + from, size_t(n - from), what, len);
    return hit ? static_cast<const char*>(hit) - s : -1;
}

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// The end of a DOCTYPE declaration (just past its '>'), across an internal subset with its
// literals and comments.
qsizetype doctypeEnd(const char* s, qsizetype i, qsizetype n)
{
    // Counts open brackets: the '>' of a declaration in the internal subset is met at depth 1 and
    // passed over, and only one at depth 0 ends the DOCTYPE.
    int depth = 0;
    for (; i < n; ++i) {
        const char c = s[i];
        if (c == '"' || c == '\'') {
            const void* q = std::memchr(s + i + 1, c, size_t(n - i - 1));
            if (!q)
                return n;
            // Left on the closing quote so that the loop's ++i steps past it; a '>' or bracket
            // inside the literal is never looked at.
            i = static_cast<const char*>(q) - s;
        } else if (c == '<' && i + 3 < n && std::memcmp(s + i, "<!--", 4) == 0) {
            const qsizetype e = find(s, i + 4, n, "-->");
            if (e < 0)
                return n;
            i = e + 2;
        } else if (c == '[') {
            ++depth;
        } else if (c == ']') {
            --depth;
        } else if (c == '>' && depth <= 0) {
            return i + 1;
        }
    }
    return n;
}

}  // namespace

// Rounds up when selStart falls inside a character or a line break. In "a\nb", both 2 and 3 give
// byte 2, because the break counts two units at once.
qsizetype byteOffsetOf(const QByteArray& utf8, qsizetype selStart)
{
    const auto* s = reinterpret_cast<const unsigned char*>(utf8.constData());
    const qsizetype n = utf8.size();
    qsizetype units = 0;
    qsizetype i = 0;
    for (; i < n && units < selStart; ++i) {
        const unsigned char b = s[i];
        // Continuation bytes add nothing: the lead byte has already counted for the whole
        // character.
        if ((b & 0xC0) == 0x80)
            continue;
        // A lead byte from 0xF0 up starts a character outside the BMP, a surrogate pair in UTF-16.
        // A line break is one byte here but CR LF in the pane.
        units += (b >= 0xF0 || b == '\n') ? 2 : 1;
    }
    // Past the rest of a character the caret cannot stand inside.
    while (i < n && (s[i] & 0xC0) == 0x80)
        ++i;
    return i;
}

NodeAddress nodeAddressAt(const QByteArray& utf8, qsizetype selStart)
{
    return nodeAddressAtByte(utf8, byteOffsetOf(utf8, selStart));
}

namespace {

bool isRefNameByte(unsigned char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'
        || c == ':' || c == '-' || c == '.' || c >= 0x80;
}

// The next reference to a general entity in [from, end): not a character reference, not one of
// the five the language predefines, and well formed (a name, then ';').
bool nextEntityRef(const char* s, qsizetype from, qsizetype end, qsizetype* refStart,
                   qsizetype* refEnd)
{
    static const char* const predefined[] = {"lt", "gt", "amp", "apos", "quot"};
    qsizetype p = from;
    while (p < end) {
        const void* amp = std::memchr(s + p, '&', size_t(end - p));
        if (!amp)
            return false;
        const qsizetype a = static_cast<const char*>(amp) - s;
        qsizetype q = a + 1;
        while (q < end && isRefNameByte(static_cast<unsigned char>(s[q])))
            ++q;
        // Goes on just behind the '&', not behind the name, so a rejected candidate cannot hide
        // the next one: in "&a&b;" the first fails at the second '&', and "&b;" is still found.
        p = a + 1;
        if (q == a + 1 || q >= end || s[q] != ';' || s[a + 1] == '#')
            continue;
        const qsizetype len = q - a - 1;
        bool known = false;
        for (const char* name : predefined)
            known = known
                || (qsizetype(std::strlen(name)) == len && std::memcmp(s + a + 1, name, size_t(len)) == 0);
        if (known)
            continue;
        *refStart = a;
        *refEnd = q + 1;
        return true;
    }
    return false;
}

}  // namespace

// The whole state of a pass at a place between two pieces of markup.
struct CaretIndex::Mark {
    // Offset of the next unread byte. Between pieces, path has one entry fewer than frames, as the
    // document's frame has no index of its own.
    qsizetype i = 0;
    std::vector<Frame> frames = std::vector<Frame>(1);  // the document's
    std::vector<qsizetype> path;
    std::vector<WrittenChildren> written;  // one per frame that has met a reference, innermost last
    std::vector<int> logOf;                // per frame: its entry in written, or -1
};

namespace {

class Scanner {
public:
    // Keeps a bare pointer into utf8, which must outlive the scanner. The state is taken by value,
    // so resuming from a stored mark leaves that mark unchanged.
    Scanner(const QByteArray& utf8, CaretIndex::Mark state)
        : s(utf8.constData()), n(utf8.size()), m(std::move(state))
    {
        // A fresh Mark has one frame but an empty logOf. child and noteReference read
        // logOf.back(), so both must be of equal length before the pass starts.
        if (m.logOf.size() < m.frames.size())
            m.logOf.resize(m.frames.size(), -1);
    }

    // The address of the byte at `at`; with marks, the pass goes to the end of the text and
    // leaves a mark about every `every` bytes.
    NodeAddress run(qsizetype at, std::vector<CaretIndex::Mark>* marks = nullptr,
                    qsizetype every = 0);

private:
    qsizetype child(char kind);
    void noteReference(const QByteArray& name);
    NodeAddress answer(qsizetype index);
    NodeAddress here() const;
    // Just past the start tag at i; with names, the attributes written in it and the one the
    // byte at `at` is in.
    qsizetype startTagEnd(qsizetype i, bool* empty, qsizetype at, QByteArray* onAttribute,
                          std::vector<QByteArray>* names) const;

    const char* s;
    qsizetype n;
    CaretIndex::Mark m;
};

// Gives the index of a child of the innermost open element; kind is 't' for text, 'r' for an
// entity reference, 'n' for the rest. Text directly after text keeps its index: in "x<b/>y" the
// indexes are 0, 1, 2, but x followed by a CDATA section shares 0. It changes the counters, so
// call it exactly once per piece.
qsizetype Scanner::child(char kind)
{
    Frame& f = m.frames.back();
    const int log = m.logOf.back();
    // Once the element has met a reference, its children are also counted per gap between
    // references. The reference itself is left out, since it separates the gaps.
    if (log >= 0 && kind != 'r') {
        WrittenRuns& w = m.written[size_t(log)].between.back();
        const bool text = kind == 't';
        if (w.runs == 0)
            w.startsWithText = text;
        if (!(text && w.endsWithText && w.runs > 0))
            ++w.runs;
        w.endsWithText = text;
    }
    if (kind == 't') {
        if (!f.inText) {
            f.inText = true;
            ++f.next;
        }
        return f.next - 1;
    }
    f.inText = false;
    return f.next++;
}

// Must run before child('r'): the frame's counter then still holds just the children in front of
// the reference, and inText tells whether text touches it.
void Scanner::noteReference(const QByteArray& name)
{
    if (m.logOf.back() < 0) {
        WrittenChildren w;
        // The position in path that answer fills with this frame's child index.
        w.level = m.frames.size() - 1;
        // Taken from the frame at the first reference, so elements without any keep no log. For
        // "x<b/>&e;" this gives 2 runs, the last one not text.
        w.between.front().runs = m.frames.back().next;
        w.between.front().startsWithText = false;  // nothing before it to join
        w.between.front().endsWithText = m.frames.back().inText;
        m.logOf.back() = int(m.written.size());
        m.written.push_back(std::move(w));
    }
    WrittenChildren& w = m.written[size_t(m.logOf.back())];
    w.entities.push_back(name);
    // Opens an empty gap behind the reference, which keeps between one longer than entities.
    w.between.emplace_back();
}

// The address of the innermost open element, or of the document when path is empty.
NodeAddress Scanner::here() const
{
    NodeAddress a;
    a.path = m.path;
    a.written = m.written;
    return a;
}

NodeAddress Scanner::answer(qsizetype index)
{
    NodeAddress a = here();
    a.path.push_back(index);
    return a;
}

// Called twice for the tag under the caret: first without names, just to find its end, then again
// to collect attributes. Other tags thus cost no attribute copies.
qsizetype Scanner::startTagEnd(qsizetype i, bool* empty, qsizetype at, QByteArray* onAttribute,
                               std::vector<QByteArray>* names) const
{
    qsizetype j = i + 1;
    while (j < n && !isBlank(s[j]) && s[j] != '>' && s[j] != '/')
        ++j;
    *empty = false;
    while (j < n && s[j] != '>') {
        if (isBlank(s[j])) {
            ++j;
            continue;
        }
        if (s[j] == '/') {
            *empty = true;
            ++j;
            continue;
        }
        const qsizetype nameStart = j;
        while (j < n && !isBlank(s[j]) && s[j] != '=' && s[j] != '>' && s[j] != '/')
            ++j;
        const qsizetype nameEnd = j;
        while (j < n && isBlank(s[j]))
            ++j;
        if (j < n && s[j] == '=') {
            ++j;
            while (j < n && isBlank(s[j]))
                ++j;
            if (j < n && (s[j] == '"' || s[j] == '\'')) {
                const void* q = std::memchr(s + j + 1, s[j], size_t(n - j - 1));
                // Jumps past the closing quote, so a '>' or '/' in the value does not end the tag,
                // as in t="x>y". With no closing quote the tag takes the rest of the text.
                j = q ? static_cast<const char*>(q) - s + 1 : n;
            }
        }
        if (names && nameEnd > nameStart) {
            const QByteArray name(s + nameStart, nameEnd - nameStart);
            // A namespace declaration is no attribute of the tree: the element stands for it.
            if (name != "xmlns" && !name.startsWith("xmlns:")) {
                // An attribute reaches from its name through its closing quote; blanks between two
                // quoted attributes belong to neither, and onAttribute stays empty there.
                if (onAttribute->isEmpty() && at >= nameStart && at < j)
                    *onAttribute = name;
                names->push_back(name);
            }
        }
        if (j == nameStart)
            ++j;  // a stray character: never stand still
    }
    return j < n ? j + 1 : n;
}

// Each branch finds the end of one piece, and the first end beyond `at` decides the answer.
// Unclosed markup extends to the end of the text, so i moves forward in every round.
NodeAddress Scanner::run(qsizetype at, std::vector<CaretIndex::Mark>* marks, qsizetype every)
{
    qsizetype& i = m.i;
    std::vector<Frame>& frames = m.frames;
    std::vector<qsizetype>& path = m.path;
    qsizetype nextMark = i + every;
    while (i < n) {
        // Tested only between pieces, where m alone is enough to resume. One long piece can
        // therefore put marks further apart than every.
        if (marks && i >= nextMark) {
            marks->push_back(m);
            nextMark = i + every;
        }
        if (s[i] != '<') {
            const void* lt = std::memchr(s + i, '<', size_t(n - i));
            const qsizetype end = lt ? static_cast<const char*>(lt) - s : n;
            if (frames.size() > 1) {
                // Text, split at each reference to an entity.
                qsizetype p = i;
                qsizetype refStart = 0;
                qsizetype refEnd = 0;
                while (p < end) {
                    const bool ref = nextEntityRef(s, p, end, &refStart, &refEnd);
                    const qsizetype textEnd = ref ? refStart : end;
                    if (textEnd > p) {
                        const qsizetype index = child('t');
                        if (at < textEnd)
                            return answer(index);
                    }
                    if (!ref)
                        break;
                    // Without '&' and ';': a reference from 10 to 15 has a name of 3 bytes.
                    const QByteArray name(s + refStart + 1, refEnd - refStart - 2);
                    noteReference(name);
                    const qsizetype index = child('r');
                    if (at < refEnd) {
                        NodeAddress a = answer(index);
                        a.entity = name;
                        // True when any byte lies between the reference and the next '<'.
                        a.textFollows = refEnd < end;
                        return a;
                    }
                    p = refEnd;
                }
            } else if (at < end) {
                return here();  // white space at the top: the document
            }
            i = end;
            continue;
        }
        if (i + 3 < n && std::memcmp(s + i, "<!--", 4) == 0) {
            const qsizetype e = find(s, i + 4, n, "-->");
            const qsizetype end = e < 0 ? n : e + 3;
            // Numbered even when the caret is further on: a comment takes an index and ends the
            // run of text before it.
            const qsizetype index = child('n');
            if (at < end)
                return answer(index);
            i = end;
        } else if (i + 8 < n && std::memcmp(s + i, "<![CDATA[", 9) == 0) {
            const qsizetype e = find(s, i + 9, n, "]]>");
            const qsizetype end = e < 0 ? n : e + 3;
            // As child is not called for an empty section, text on both sides of it stays one run
            // with one index.
            if (frames.size() > 1 && e != i + 9) {  // an empty section makes no node
                const qsizetype index = child('t');
                if (at < end)
                    return answer(index);
            } else if (at < end) {
                return here();
            }
            i = end;
        } else if (i + 1 < n && s[i + 1] == '?') {
            const qsizetype e = find(s, i + 2, n, "?>");
            const qsizetype end = e < 0 ? n : e + 2;
            // Only at the very start and with a blank after the name, so "<?xml-stylesheet" still
            // counts as a processing instruction. The declaration itself takes no index.
            const bool declaration = i == 0 && n > 5 && std::memcmp(s, "<?xml", 5) == 0
                && isBlank(s[5]);
            if (declaration) {
                if (at < end)
                    return here();
            } else {
                const qsizetype index = child('n');
                if (at < end)
                    return answer(index);
            }
            i = end;
        } else if (i + 1 < n && s[i + 1] == '!') {
            // Comments and CDATA sections also start with "<!", so they have to be tested before
            // this branch. A DOCTYPE takes no index among the document's children.
            const qsizetype end = doctypeEnd(s, i + 2, n);
            if (at < end)
                return here();
            i = end;
        } else if (i + 1 < n && s[i + 1] == '/') {
            const void* gt = std::memchr(s + i, '>', size_t(n - i));
            const qsizetype end = gt ? static_cast<const char*>(gt) - s + 1 : n;
            // Answered before the pop below, so a caret in an end tag gets the element being
            // closed, not its parent.
            if (at < end)
                return here();
            // A surplus end tag is ignored; the document's frame must stay, as child reads
            // frames.back().
            if (frames.size() > 1) {
                frames.pop_back();
                path.pop_back();
                // Logs are added only for the innermost frame, so this frame's log, if it has one,
                // is the last in written.
                if (m.logOf.back() >= 0)
                    m.written.pop_back();
                m.logOf.pop_back();
            }
            i = end;
        } else {
            // A start tag: its attributes, their values (which may hold '>') skipped whole.
            const qsizetype index = child('n');
            bool empty = false;
            const qsizetype end = startTagEnd(i, &empty, -1, nullptr, nullptr);
            if (at < end) {
                NodeAddress a = answer(index);
                startTagEnd(i, &empty, at, &a.attribute, &a.attributesWritten);
                a.onStartTag = true;
                return a;
            }
            // An empty element opens no level, since no end tag will come to close it.
            if (!empty) {
                path.push_back(index);
                frames.emplace_back();
                m.logOf.push_back(-1);
            }
            i = end;
        }
    }
    // Reached when `at` is at or past the end of the text: the element still open there, or the
    // document.
    return here();
}

}  // namespace

NodeAddress nodeAddressAtByte(const QByteArray& utf8, qsizetype at)
{
    return Scanner(utf8, CaretIndex::Mark()).run(at);
}

// Defaulted here, where Mark is complete; the header only declares it, and the vector needs the
// full type to destroy its elements.
CaretIndex::CaretIndex() = default;
CaretIndex::~CaretIndex() = default;
CaretIndex::CaretIndex(CaretIndex&&) noexcept = default;
CaretIndex& CaretIndex::operator=(CaretIndex&&) noexcept = default;

CaretIndex CaretIndex::build(const QByteArray& utf8, qsizetype every)
{
    CaretIndex index;
    // The start state as first mark, so a built index is never empty, even for an empty text.
    index.m_marks.emplace_back();
    // No piece ends beyond utf8.size(), so the pass never returns early and covers the whole text.
    Scanner(utf8, Mark()).run(utf8.size(), &index.m_marks, std::max<qsizetype>(every, 1));
    index.m_size = utf8.size();
    return index;
}

bool CaretIndex::isEmpty() const
{
    return m_marks.empty();
}

qsizetype CaretIndex::textSize() const
{
    return m_size;
}

NodeAddress CaretIndex::addressAt(const QByteArray& utf8, qsizetype at) const
{
    // An index that was never built, or a text of another length, falls back to a pass from the
    // start. An equal length is taken as the same text.
    if (m_marks.empty() || utf8.size() != m_size)
        return nodeAddressAtByte(utf8, at);
    // The last mark at or before the caret.
    auto after = std::upper_bound(m_marks.begin(), m_marks.end(), at,
                                  [](qsizetype v, const Mark& mark) { return v < mark.i; });
    // With marks at 0, 300 and 600, a caret at 450 or exactly at 300 resumes from 300.
    const Mark& from = after == m_marks.begin() ? m_marks.front() : *std::prev(after);
    return Scanner(utf8, from).run(at);
}

}  // namespace editing
