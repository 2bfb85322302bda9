/*
 * Finds the counterpart of the tag name or bracket at the caret and draws both with one Scintilla
 * indicator. Each content or selection update leads to refresh(), which rules out most positions
 * from two bytes and otherwise copies a window of text around the caret. The search helpers work
 * on that copy but take and return document positions. A tag name is tried first, then the
 * brackets on either side, and show() replaces the previous marks with the result.
 */
#include "gui/panes/MatchHighlight.h"

#include "gui/panes/TextPane.h"

#include <QByteArray>

#include <cstring>

namespace {

using B = QsciScintillaBase;
constexpr int kMatchIndicator = 10;
using Range = MatchHighlight::Range;

// Takes any byte of a multi-byte UTF-8 character as part of a name, so names can be scanned and
// compared bytewise without decoding.
bool isNameByte(char c)
{
    const auto u = static_cast<unsigned char>(c);
    return u >= 0x80 || (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9')
        || c == '_' || c == ':' || c == '-' || c == '.';
}

// The bytes around the caret, read without moving the component's gap (which would cost a
// move of everything between it and here, twice).
struct Window {
    long base = 0;
    QByteArray bytes;
    long end() const { return base + long(bytes.size()); }
    // Outside the window this yields NUL, which is neither a name byte nor a bracket, so callers
    // may look a byte or two past either edge without a check.
    char at(long pos) const { return pos >= base && pos < end() ? bytes.at(qsizetype(pos - base)) : '\0'; }
};

Window readWindow(const TextPane* pane, long caret)
{
    const long length = pane->SendScintilla(B::SCI_GETLENGTH);
    Window w;
    w.base = std::max(0L, caret - MatchHighlight::kReach);
    const long end = std::min(length, caret + MatchHighlight::kReach);
    // One byte more than the text, for the NUL that SCI_GETTEXTRANGE appends; it is chopped off
    // again so that end() is the true end.
    w.bytes.resize(end - w.base + 1);
    pane->SendScintilla(B::SCI_GETTEXTRANGE, w.base, end, w.bytes.data());
    w.bytes.chop(1);
    return w;
}

// Where the tag that starts at `lt` ('<') ends: its '>', quoted values skipped; -1 if unseen.
long tagEnd(const Window& w, long lt)
{
    char quote = 0;
    for (long p = lt + 1; p < w.end(); ++p) {
        const char c = w.at(p);
        if (quote) {
            if (c == quote)
                quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '>') {
            return p;
        } else if (c == '<') {
            return -1;
        }
    }
    return -1;
}

long find(const Window& w, long from, const char* what)
{
    const qsizetype at = w.bytes.indexOf(what, from - w.base);
    return at < 0 ? -1 : w.base + long(at);
}

// Finds the last match that starts strictly before `before`. The guard matters because
// QByteArray::lastIndexOf counts a negative index from the end, so a search from the window's base
// would wrap around.
long findBack(const Window& w, long before, const char* what)
{
    if (before <= w.base)
        return -1;
    const qsizetype at = w.bytes.lastIndexOf(what, before - w.base - 1);
    return at < 0 ? -1 : w.base + long(at);
}

// The byte after the name must not continue it, so "ab" is not found in "abc".
bool nameAt(const Window& w, long pos, const QByteArray& name)
{
    if (pos + name.size() > w.end() || isNameByte(w.at(pos + long(name.size()))))
        return false;
    return w.bytes.mid(pos - w.base, name.size()) == name;
}

// Stretches whose '<' and '>' are no tags.
struct Skipped {
    const char* open;
    const char* close;  // three bytes
};
constexpr Skipped kSkipped[] = {{"<!--", "-->"}, {"<![CDATA[", "]]>"}};

const Skipped* skippedAt(const Window& w, long pos)
{
    for (const Skipped& s : kSkipped)
        if (w.bytes.mid(pos - w.base, qsizetype(std::strlen(s.open))) == s.open)
            return &s;
    return nullptr;
}

// Looks at the three bytes that end just before `end`, which is why each close marker must be
// three bytes long.
const Skipped* skippedBefore(const Window& w, long end)
{
    for (const Skipped& s : kSkipped)
        if (end - 3 >= w.base && w.bytes.mid(end - 3 - w.base, 3) == s.close)
            return &s;
    return nullptr;
}

// The other tag of the element whose start (or end) tag has its name at nameFrom..nameTo.
Range partnerTag(const Window& w, long nameFrom, long nameTo, bool endTag)
{
    const QByteArray name = w.bytes.mid(nameFrom - w.base, nameTo - nameFrom);
    const long nameLength = long(name.size());
    int depth = 1;
    // From a start tag the search runs forward, with depth counting open elements of this name. In
    // <a><a></a></a> the first name makes depth go 1, 2, 1, 0 and yields the range 12..13. A tag
    // that closes itself has no partner.
    if (!endTag) {
        const long close = tagEnd(w, nameFrom - 1);
        if (close < 0 || w.at(close - 1) == '/')
            return {};
        for (long p = close + 1; p < w.end();) {
            const long lt = find(w, p, "<");
            if (lt < 0)
                return {};
            const char next = w.at(lt + 1);
            // Tested before the names, so that tags written inside a comment or CDATA section do
            // not change the depth.
            if (const Skipped* skip = skippedAt(w, lt)) {
                const long e = find(w, lt + long(std::strlen(skip->open)), skip->close);
                if (e < 0)
                    return {};
                p = e + 3;
            } else if (next == '/' && nameAt(w, lt + 2, name)) {
                if (--depth == 0)
                    return {lt + 2, lt + 2 + nameLength};
                p = lt + 2;
            } else if (nameAt(w, lt + 1, name)) {
                const long e = tagEnd(w, lt);
                if (e < 0)
                    return {};
                // A nested tag of the same name adds a level only if it does not close itself, as
                // no end tag will follow for it.
                if (w.at(e - 1) != '/')
                    ++depth;
                p = e + 1;
            } else {
                p = lt + 1;
            }
        }
        return {};
    }
    // From an end tag the search runs backward and the roles swap: end tags add a level, start
    // tags remove one. It begins at the '<' of the tag itself, which findBack() leaves out.
    for (long p = nameFrom - 2; p > w.base;) {
        const long lt = findBack(w, p, "<");
        const long gt = findBack(w, p, ">");
        if (lt < 0)
            return {};
        // A comment or a CDATA section ending in between is passed over whole.
        if (gt > lt) {
            if (const Skipped* skip = skippedBefore(w, gt + 1)) {
                // gt - 2 is where the close marker starts, so the open marker is looked for before
                // it. Resuming at the open marker jumps over the whole section.
                const long start = findBack(w, gt - 2, skip->open);
                if (start < 0)
                    return {};
                p = start;
                continue;
            }
        }
        if (w.at(lt + 1) == '/' && nameAt(w, lt + 2, name)) {
            ++depth;
        } else if (nameAt(w, lt + 1, name)) {
            const long e = tagEnd(w, lt);
            // The order of the tests matters: depth drops only for a complete start tag that does
            // not close itself.
            if (e >= 0 && w.at(e - 1) != '/' && --depth == 0)
                return {lt + 1, lt + 1 + nameLength};
        }
        p = lt;
    }
    return {};
}

// The bracket that pairs with the one at `pos`, counting nesting; '<' and '>' pair within a tag.
long partnerBracket(const Window& w, long pos)
{
    const char c = w.at(pos);
    if (c == '<') {
        const long e = tagEnd(w, pos);
        return e;
    }
    if (c == '>') {
        // The nearest '<' is the partner only if its tag ends exactly at pos; a '>' inside a
        // quoted value fails this test.
        const long lt = findBack(w, pos, "<");
        return lt >= 0 && tagEnd(w, lt) == pos ? lt : -1;
    }
    static constexpr char kOpen[] = "([{";
    static constexpr char kClose[] = ")]}";
    const char* open = std::strchr(kOpen, c);
    const char* close = std::strchr(kClose, c);
    if (!open && !close)
        return -1;
    const char self = c;
    const char other = open ? kClose[open - kOpen] : kOpen[close - kClose];
    const long step = open ? 1 : -1;
    int depth = 0;
    // The scan includes pos itself, which brings depth to 1. From the first bracket of "(a(b))" it
    // goes 1, 2, 1, 0 and stops at offset 5. Other kinds of bracket are ignored.
    for (long p = pos; p >= w.base && p < w.end(); p += step) {
        const char x = w.at(p);
        if (x == self)
            ++depth;
        else if (x == other && --depth == 0)
            return p;
    }
    return -1;
}

// The test for NUL is needed because strchr also finds the string's terminator.
bool isBracket(char c) { return c && std::strchr("()[]{}<>", c); }

}  // namespace

MatchHighlight::MatchHighlight(TextPane* pane) : QObject(pane), m_pane(pane)
{
    pane->SendScintilla(B::SCI_INDICSETSTYLE, kMatchIndicator, B::INDIC_STRAIGHTBOX);
    pane->SendScintilla(B::SCI_INDICSETFORE, kMatchIndicator, 0xc08040);
    pane->SendScintilla(B::SCI_INDICSETALPHA, kMatchIndicator, 90);
    pane->SendScintilla(B::SCI_INDICSETUNDER, kMatchIndicator, 1);
    connect(pane, &QsciScintillaBase::SCN_UPDATEUI, this, [this](int updated) {
        // Scrolling alone changes neither caret nor text, so it causes no refresh.
        if (updated & (B::SC_UPDATE_CONTENT | B::SC_UPDATE_SELECTION))
            refresh();
    });
}

void MatchHighlight::refresh()
{
    const long caret = m_pane->SendScintilla(B::SCI_GETCURRENTPOS);
    const long anchor = m_pane->SendScintilla(B::SCI_GETANCHOR);
    if (caret != anchor || m_pane->isFilling()) {
        show({}, {});
        return;
    }
    // Most caret positions touch neither a bracket nor a name: decide that from two bytes.
    const auto byteAt = [this](long pos) {
        return pos < 0 ? '\0' : char(m_pane->SendScintilla(B::SCI_GETCHARAT, pos));
    };
    const char before = byteAt(caret - 1);
    const char after = byteAt(caret);
    if (!isBracket(before) && !isBracket(after) && !isNameByte(before) && !isNameByte(after)) {
        show({}, {});
        return;
    }
    const Window w = readWindow(m_pane, caret);
    // In a tag name: both names.
    long from = caret;
    while (from > w.base && isNameByte(w.at(from - 1)))
        --from;
    long to = caret;
    while (to < w.end() && isNameByte(w.at(to)))
        ++to;
    if (from < to) {
        // Two bytes before the name tell its kind: "</" an end tag, "<" a start tag. Any other
        // name, or one without a partner in the window, falls through to the brackets.
        const bool endTag = w.at(from - 1) == '/' && w.at(from - 2) == '<';
        if (endTag || w.at(from - 1) == '<') {
            const Range other = partnerTag(w, from, to, endTag);
            if (other.from >= 0) {
                show({from, to}, other);
                return;
            }
        }
    }
    // Next to a bracket: the one before the caret first, as typing closes it.
    for (const long pos : {caret - 1, caret}) {
        if (!isBracket(w.at(pos)) || pos < 0)
            continue;
        const long other = partnerBracket(w, pos);
        if (other >= 0) {
            show({pos, pos + 1}, {other, other + 1});
            return;
        }
    }
    show({}, {});
}

void MatchHighlight::show(Range a, Range b)
{
    // With nothing shown and nothing to show, the component is left alone.
    if (a.from < 0 && b.from < 0 && m_first.from < 0 && m_second.from < 0)
        return;
    // Must come first: the clear and fill calls act on the current indicator.
    m_pane->SendScintilla(B::SCI_SETINDICATORCURRENT, kMatchIndicator);
    // Clearing the whole length costs only the few runs there are; positions remembered from
    // before an edit may have moved.
    m_pane->SendScintilla(B::SCI_INDICATORCLEARRANGE, 0, m_pane->SendScintilla(B::SCI_GETLENGTH));
    // The fill call takes a start and a length, not an end.
    for (const Range& r : {a, b})
        if (r.from >= 0)
            m_pane->SendScintilla(B::SCI_INDICATORFILLRANGE, r.from, r.to - r.from);
    m_first = a;
    m_second = b;
}
