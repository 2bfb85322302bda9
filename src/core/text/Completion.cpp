/*
 * Works out what could be typed at the caret of an XSLT text and lists it. placeAt reads the text
 * around the caret into a Place, which candidates turns into a sorted list and opensOnTyping uses
 * to tell whether the last typed character should bring the list up. xsltPrefix supplies the
 * prefix that placeAt and candidates must both be given alike, and collectNames gathers the names
 * of a document for use in expressions. The scans are tolerant and no XML parser, because a text
 * being typed is seldom well-formed.
 */
#include "core/text/Completion.h"

#include "core/text/XsltVocabulary.h"

#include <QRegularExpression>

#include <algorithm>
#include <cstring>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace completion {

namespace {

// The colon counts, so a qualified name is one word. Everything above 0x7F counts too, which
// leaves only ASCII characters as separators.
bool isNameChar(QChar c)
{
    return c.isLetterOrNumber() || c == u'-' || c == u'_' || c == u'.' || c == u':'
        || c.unicode() > 0x7f;
}

bool isSpace(QChar c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; }

// The name characters at the end of `text` (with '@' for an expression's attribute step).
QStringView trailingWord(QStringView text, bool withAt)
{
    // From "item/@na" this gives "@na" with withAt and "na" without; behind a separator it gives
    // an empty view.
    qsizetype i = text.size();
    while (i > 0 && (isNameChar(text[i - 1]) || (withAt && text[i - 1] == u'@')))
        --i;
    return text.sliced(i);
}

qsizetype nameLength(QStringView text, qsizetype from)
{
    qsizetype i = from;
    while (i < text.size() && isNameChar(text[i]))
        ++i;
    return i - from;
}

// Whether the end of `before` lies inside a section opened by `open` and closed by `close`.
bool insideSection(QStringView before, QStringView open, QStringView close)
{
    const qsizetype o = before.lastIndexOf(open);
    // The closing mark is sought only behind the opening one, so the dashes of "<!-->" do not
    // serve as both.
    return o >= 0 && before.indexOf(close, o + open.size()) < 0;
}

// The local name of an element in the XSLT namespace, or a null string.
QString xsltLocal(QStringView qname, QStringView prefix)
{
    // An empty prefix means that XSLT is the default namespace: a plain name is then an XSLT
    // element and one with a colon is not.
    if (prefix.isEmpty())
        return qname.contains(u':') ? QString() : qname.toString();
    // With prefix "xsl", "xsl:if" gives "if". "xslt:if" fails on the character behind the prefix,
    // and "xsl:" has no local name; both give a null string, which callers test with isNull.
    if (qname.size() > prefix.size() + 1 && qname.startsWith(prefix) && qname[prefix.size()] == u':')
        return qname.sliced(prefix.size() + 1).toString();
    return QString();
}

QString qualified(QStringView prefix, const QString& local)
{
    return prefix.isEmpty() ? local : prefix.toString() + u':' + local;
}

// From `from` (behind an element name): the attributes of the tag up to `end` or its '>'. Stops
// where the text ends inside an attribute, telling how.
struct TagScan {
    QStringList names;
    enum { Closed, BetweenAttributes, InName, BeforeValue, InValue } state = Closed;
    QString attribute;  // InName: what is typed of it; InValue: whose value
    // An offset into the text given to scanTag; like quote, it is set only for InValue.
    qsizetype valueStart = 0;
    QChar quote;
};

TagScan scanTag(QStringView text, qsizetype from)
{
    TagScan s;
    qsizetype i = from;
    const qsizetype n = text.size();
    while (true) {
        while (i < n && isSpace(text[i]))
            ++i;
        if (i >= n) {
            s.state = TagScan::BetweenAttributes;
            return s;
        }
        // A "<" also ends the tag: in unfinished text the next tag may begin before this one was
        // closed.
        if (text[i] == u'>' || text[i] == u'<')
            return s;
        const qsizetype len = nameLength(text, i);
        if (len == 0) {
            // Stepping over it also keeps the loop moving, as no name was read.
            ++i;  // "/" of "/>", or a stray character
            continue;
        }
        const QString name = text.sliced(i, len).toString();
        i += len;
        if (i >= n) {
            s.state = TagScan::InName;
            s.attribute = name;
            return s;
        }
        while (i < n && isSpace(text[i]))
            ++i;
        // Behind a name and a space, or right behind its "=", neither a name nor a quoted value
        // has begun, so there is nothing to complete.
        if (i >= n || (text[i] == u'=' && i + 1 >= n)) {
            s.state = TagScan::BeforeValue;
            return s;
        }
        // A name without a value is passed over and not recorded; the loop goes on with the
        // character that followed it.
        if (text[i] != u'=')
            continue;
        ++i;
        while (i < n && isSpace(text[i]))
            ++i;
        if (i >= n) {
            s.state = TagScan::BeforeValue;
            return s;
        }
        const QChar quote = text[i];
        if (quote != u'"' && quote != u'\'')
            continue;
        const qsizetype close = text.indexOf(quote, i + 1);
        // Recorded before the closing quote is known, so an attribute whose value is still open
        // counts as present.
        s.names.append(name);
        if (close < 0) {
            s.state = TagScan::InValue;
            s.attribute = name;
            s.valueStart = i + 1;
            s.quote = quote;
            return s;
        }
        i = close + 1;
    }
}

// The element open at the end of `text`: a forward pass over the window with a stack of open
// elements; a closing tag pops down to its own element, one that matches none is ignored.
QString openElementAt(QStringView text)
{
    std::vector<QStringView> open;
    const qsizetype n = text.size();
    qsizetype i = 0;
    // Gives n when the end is missing, which ends the main loop: what follows an unclosed section
    // is not read as tags.
    const auto skipTo = [&](QStringView end, qsizetype from) {
        const qsizetype at = text.indexOf(end, from);
        return at < 0 ? n : at + end.size();
    };
    while ((i = text.indexOf(u'<', i)) >= 0 && i + 1 < n) {
        const QStringView rest = text.sliced(i);
        if (rest.startsWith(u"<!--")) {
            i = skipTo(u"-->", i + 4);
        } else if (rest.startsWith(u"<![CDATA[")) {
            i = skipTo(u"]]>", i + 9);
        } else if (rest[1] == u'!' || rest[1] == u'?') {
            i = skipTo(u">", i + 2);
        } else if (rest[1] == u'/') {
            const QStringView name = text.sliced(i + 2, nameLength(text, i + 2));
            const auto it = std::find(open.rbegin(), open.rend(), name);
            // next(it).base() is the forward iterator to the very element that it names, so that
            // element and all opened after it go. With a, b and c open, "</b>" leaves only a.
            if (it != open.rend())
                open.erase(std::next(it).base(), open.end());
            i = skipTo(u">", i + 2);
        } else {
            const qsizetype len = nameLength(text, i + 1);
            if (len == 0) {
                ++i;
                continue;
            }
            qsizetype j = i + 1 + len;
            QChar quote;
            // Quotes are tracked because a value may hold ">", as in test="a > b", which would end
            // the tag too early.
            for (; j < n; ++j) {
                const QChar c = text[j];
                if (!quote.isNull()) {
                    if (c == quote)
                        quote = QChar();
                } else if (c == u'"' || c == u'\'') {
                    quote = c;
                } else if (c == u'>') {
                    break;
                }
            }
            // A tag still unfinished at the end of the text is not counted as open.
            if (j >= n)
                break;
            // "<br/>" has no content, so it is never pushed.
            if (text[j - 1] != u'/')
                open.push_back(text.sliced(i + 1, len));
            i = j + 1;
        }
    }
    return open.empty() ? QString() : open.back().toString();
}

Place content(QStringView before, Context context = Context::Content)
{
    Place p;
    p.context = context;
    p.typed = trailingWord(before, false).toString();
    return p;
}

}  // namespace

QString xsltPrefix(QStringView head)
{
    // The first group is the prefix, and the back reference asks for the same quote at both ends.
    // A declaration of the default namespace leaves the group empty, and that empty prefix is
    // returned as it is; only a text without any such declaration falls back to "xsl".
    static const QRegularExpression binding(QStringLiteral(
        R"(xmlns(?::([^\s=:/>"']+))?\s*=\s*(["'])http://www\.w3\.org/1999/XSL/Transform\2)"));
    const QRegularExpressionMatch m = binding.match(head);
    if (!m.hasMatch())
        return QStringLiteral("xsl");
    return m.captured(1);
}

Place placeAt(QStringView before, QStringView after, QStringView prefix)
{
    // Must be asked first, since a "<" within a comment or CDATA section would be taken for a tag
    // below.
    if (insideSection(before, u"<!--", u"-->") || insideSection(before, u"<![CDATA[", u"]]>"))
        return content(before, Context::Other);
    // XML allows no raw "<" in an attribute value, so the last one begins the tag the caret is in
    // or behind.
    const qsizetype lt = before.lastIndexOf(u'<');
    if (lt < 0)
        return content(before);
    const QStringView tag = before.sliced(lt + 1);
    if (tag.startsWith(u'!') || tag.startsWith(u'?'))
        return content(before, tag.contains(u'>') ? Context::Content : Context::Other);
    if (tag.startsWith(u'/')) {
        const qsizetype len = nameLength(tag, 1);
        // True while the caret is still in the name, and also right behind "</", where len is 0
        // and tag has one character. Only this case pays for the pass over all the text in front.
        if (1 + len == tag.size()) {
            Place p;
            p.context = Context::ClosingTag;
            p.typed = tag.sliced(1).toString();
            p.openElement = openElementAt(before.first(lt));
            return p;
        }
        return content(before, tag.contains(u'>') ? Context::Content : Context::Other);
    }
    const qsizetype len = nameLength(tag, 0);
    // Also true for a bare "<", where both are 0; the test for len == 0 has to come after it, or
    // the list of elements would be missing there.
    if (len == tag.size()) {
        Place p;
        p.context = Context::ElementName;
        p.typed = tag.toString();
        return p;
    }
    if (len == 0)
        return content(before, Context::Other);

    const TagScan scan = scanTag(tag, len);
    Place p;
    p.element = tag.first(len).toString();
    switch (scan.state) {
    case TagScan::Closed:
        // The tag ended before the caret, so a new Place is returned and the element name set
        // above is dropped.
        return content(before);
    case TagScan::BeforeValue:
        p.context = Context::Other;
        return p;
    case TagScan::InValue: {
        const QString local = xsltLocal(p.element, prefix);
        p.attribute = scan.attribute;
        // Values on elements outside XSLT, and XSLT attributes that take no expression, get no
        // list.
        if (local.isNull() || !isExpressionAttribute(local, scan.attribute)) {
            p.context = Context::Other;
            return p;
        }
        const QStringView value = tag.sliced(scan.valueStart);
        // Inside a string literal of the expression there are no names to offer.
        if (value.count(scan.quote == u'"' ? u'\'' : u'"') % 2) {
            p.context = Context::Other;
            return p;
        }
        p.context = Context::Expression;
        p.typed = trailingWord(value, true).toString();
        return p;
    }
    case TagScan::BetweenAttributes:
    case TagScan::InName:
        break;
    }
    p.context = Context::Attribute;
    // Empty between attributes, so the whole list is open there.
    p.typed = scan.attribute;
    p.present = scan.names;
    // The rest of the tag behind the caret, the word under the caret aside.
    const qsizetype rest = nameLength(after, 0);
    // With the caret in sel|ect="a" mode="b", "ect" is skipped and only mode is added, so select
    // stays on offer while it is being edited.
    p.present += scanTag(after, rest).names;
    return p;
}

// The list is not narrowed by place.typed; that is left to the caller. names may be null, in which
// case only functions are offered in an expression.
QStringList candidates(const Place& place, QStringView prefix, const DocumentNames* names)
{
    QStringList out;
    switch (place.context) {
    case Context::ElementName:
        for (const QString& e : xsltElements())
            out.append(qualified(prefix, e));
        break;
    case Context::ClosingTag:
        if (!place.openElement.isEmpty())
            out.append(place.openElement);
        break;
    case Context::Attribute: {
        const QString local = xsltLocal(place.element, prefix);
        // An XSLT element takes its own attributes without a prefix, while on another element the
        // XSLT attributes need it to be told from ordinary output.
        if (!local.isNull()) {
            out = xsltAttributes(local);
        } else {
            for (const QString& a : literalResultAttributes())
                out.append(qualified(prefix, a));
        }
        // Compared in the written form, prefix included, so this has to follow the step that adds
        // the prefix.
        out.removeIf([&](const QString& a) { return place.present.contains(a); });
        break;
    }
    case Context::Expression:
        out = expressionFunctions();
        if (names) {
            out += names->elements;
            out += names->attributes;
        }
        break;
    case Context::Content:
    case Context::Other:
        break;
    }
    out.sort();
    // The names of a document may repeat one from the list of functions; it is offered once.
    out.removeDuplicates();
    return out;
}

bool opensOnTyping(const Place& place, QStringView before)
{
    // back() needs at least one character.
    if (before.isEmpty())
        return false;
    const QChar typed = before.back();
    switch (place.context) {
    case Context::ElementName:
        // Only the "<" itself opens the list; a letter typed after it makes typed non-empty.
        return place.typed.isEmpty() && typed == u'<';
    case Context::ClosingTag:
        return place.typed.isEmpty() && typed == u'/';
    // placeAt counts "@" as part of the typed word here, so a lone "@" needs its own test beside
    // the one for an empty word.
    case Context::Expression:
        // Where a name begins: the value's start, a step, a predicate, an argument, a union.
        return (place.typed.isEmpty() && QStringView(u"\"'/[(,|").contains(typed))
            || place.typed == u"@";
    default:
        // Attribute names and plain content never bring the list up by themselves.
        return false;
    }
}

// Elements and attributes count together towards cap, and the names met first are kept; a cap of 0
// or less gives empty lists. The sets hold views into utf8 and copy only the names that come out
// at the end.
DocumentNames collectNames(QByteArrayView utf8, qsizetype cap)
{
    const std::string_view text(utf8.data(), std::size_t(utf8.size()));
    std::unordered_set<std::string_view> elements, attributes;
    // All delimiters are ASCII, and bytes of longer UTF-8 characters are 0x80 or more, so reading
    // byte by byte never cuts a character.
    const auto isDelimiter = [](char c) {
        return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '/' || c == '>'
            || c == '=' || c == '<' || c == '"' || c == '\'';
    };
    const std::size_t n = text.size();
    const auto skipSpace = [&](std::size_t& i) {
        while (i < n && (text[i] == ' ' || text[i] == '\t' || text[i] == '\r' || text[i] == '\n'))
            ++i;
    };
    const auto readName = [&](std::size_t& i) {
        const std::size_t from = i;
        while (i < n && !isDelimiter(text[i]))
            ++i;
        return text.substr(from, i - from);
    };
    const auto skipPast = [&](std::string_view end, std::size_t from) {
        const std::size_t at = text.find(end, from);
        return at == std::string_view::npos ? n : at + end.size();
    };
    const auto full = [&] { return qsizetype(elements.size() + attributes.size()) >= cap; };
    std::size_t i = 0;
    while (i < n && !full()) {
        const void* lt = std::memchr(text.data() + i, '<', n - i);
        if (!lt)
            break;
        i = std::size_t(static_cast<const char*>(lt) - text.data()) + 1;
        if (i >= n)
            break;
        // compare shortens the count near the end of the text, so a cut-off "!-" does not match
        // and nothing is read beyond the text.
        if (text.compare(i, 3, "!--") == 0) {
            i = skipPast("-->", i + 3);
            continue;
        }
        if (text.compare(i, 8, "![CDATA[") == 0) {
            i = skipPast("]]>", i + 8);
            continue;
        }
        if (text[i] == '?') {
            i = skipPast("?>", i + 1);
            continue;
        }
        // i already stands behind the "<", so the next search finds the following one, even inside
        // a document type declaration.
        if (text[i] == '!' || text[i] == '/')
            continue;
        const std::string_view name = readName(i);
        if (name.empty())
            continue;
        elements.insert(name);
        while (i < n && !full()) {
            skipSpace(i);
            if (i >= n || text[i] == '>' || text[i] == '/' || text[i] == '<')
                break;
            const std::string_view attr = readName(i);
            skipSpace(i);
            // An attribute without "=" or a quoted value ends the reading of this tag; the names
            // taken so far stay.
            if (attr.empty() || i >= n || text[i] != '=')
                break;
            ++i;
            skipSpace(i);
            if (i >= n || (text[i] != '"' && text[i] != '\''))
                break;
            // Jumping to the matching quote keeps "<" and ">" inside a value from being read as
            // markup.
            const std::size_t close = text.find(text[i], i + 1);
            if (close == std::string_view::npos) {
                // With the quote never closed, the rest cannot be told from the value, so the
                // whole search ends.
                i = n;
                break;
            }
            i = close + 1;
            // Namespace declarations are not attributes to XPath, so "@xmlns" would select
            // nothing.
            if (attr != "xmlns" && attr.substr(0, 6) != "xmlns:")
                attributes.insert(attr);
        }
    }
    DocumentNames out;
    for (const std::string_view e : elements)
        out.elements.append(QString::fromUtf8(e.data(), qsizetype(e.size())));
    // The "@" makes the name usable as a step and matches the form in which placeAt reports a
    // typed attribute step.
    for (const std::string_view a : attributes)
        out.attributes.append(u'@' + QString::fromUtf8(a.data(), qsizetype(a.size())));
    // The sets have no fixed order; sorting makes the result the same for the same text.
    out.elements.sort();
    out.attributes.sort();
    return out;
}

}  // namespace completion
