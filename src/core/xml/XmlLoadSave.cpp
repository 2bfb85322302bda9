#include "core/xml/XmlDocument.h"

#include "core/io/SafeWrite.h"
#include "core/text/CodePage.h"
#include "core/xml/EngineMessages_p.h"
#include "core/xml/XmlDocument_p.h"
#include "core/xml/EntityLoader_p.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QUrl>

#include <libxml/encoding.h>
#include <libxml/entities.h>
#include <libxml/hash.h>
#include <libxml/valid.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <initializer_list>
#include <optional>

namespace xml {

using detail::ErrorScope;
using detail::kSaveOptions;
using detail::Message;
using detail::Owned;
using detail::serialise;

namespace {

struct Declaration {
    bool present = false;
    QByteArray encoding;
    qsizetype line = 0;    // where the encoding's name ends, 1-based
    qsizetype column = 0;  // ... just after its closing quote
};

// The XML declaration at the very start of head (BOM already skipped), read by hand: libxml2
// does not record whether there was one, and the name it keeps is not always the one written.
Declaration scanDeclaration(const QString& head)
{
    Declaration d;
    if (!head.startsWith(QLatin1String("<?xml")) || head.size() < 6
        || !QStringView(u" \t\r\n").contains(head.at(5)))
        return d;
    d.present = true;
    const qsizetype end = head.indexOf(QLatin1String("?>"));
    static const QRegularExpression re(
        QStringLiteral(R"(\sencoding\s*=\s*(["'])([A-Za-z][A-Za-z0-9._\-]*)\1)"));
    const QRegularExpressionMatch m = re.match(end < 0 ? head : head.left(end));
    if (m.hasMatch()) {
        d.encoding = m.captured(2).toLatin1();
        const qsizetype end = m.capturedEnd(0);
        d.line = head.left(end).count(u'\n') + 1;
        d.column = end - head.lastIndexOf(u'\n', end - 1);
    }
    return d;
}

// A declared encoding that nothing could write is a parse error, not a later surprise; the
// engine says so only when it converts the text itself.
bool encodingKnown(const Declaration& decl, ParseError* error)
{
    if (decl.encoding.isEmpty())
        return true;
    xmlCharEncodingHandler* handler = xmlFindCharEncodingHandler(decl.encoding.constData());
    if (handler) {
        xmlCharEncCloseFunc(handler);
        return true;
    }
    *error = {QStringLiteral("Unsupported encoding %1").arg(QString::fromLatin1(decl.encoding)),
              decl.line, decl.column};
    return false;
}

constexpr qsizetype kHeadBytes = 512;

// The characters are UTF-8 already: a declared encoding must not decode them again. The engine
// reads them as they are only without an encoding argument; converting from a named encoding,
// even UTF-8, it limits a text node to 10 MB. It then forgets the declared name, which
// Document keeps itself.
constexpr int kReadAsUtf8 = XML_PARSE_IGNORE_ENC;

// libxml2 counts columns in code points; positions in a pane are UTF-16 units. Places in text
// order are converted without scanning from the start for each.
class LineColumns {
public:
    explicit LineColumns(const QByteArray& utf8) : m_utf8(utf8) { }
    qsizetype utf16(qsizetype line, qsizetype column)
    {
        if (line <= 0 || column <= 1)
            return column;
        if (line < m_line) {
            m_line = 1;
            m_pos = 0;
        }
        while (m_line < line) {
            const qsizetype nl = m_utf8.indexOf('\n', m_pos);
            if (nl < 0)
                return column;
            m_pos = nl + 1;
            ++m_line;
        }
        qsizetype pos = m_pos;
        qsizetype units = 0;
        qsizetype points = 0;
        const qsizetype n = m_utf8.size();
        while (points < column - 1 && pos < n && m_utf8.at(pos) != '\n') {
            const auto c = static_cast<unsigned char>(m_utf8.at(pos));
            const int len = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
            units += len == 4 ? 2 : 1;
            pos += len;
            ++points;
        }
        return units + (column - points);  // columns past the line's end stay as given
    }

private:
    const QByteArray& m_utf8;
    qsizetype m_line = 1;
    qsizetype m_pos = 0;
};

int utf16Column(const QByteArray& utf8, int line, int column)
{
    return int(LineColumns(utf8).utf16(line, column));
}

// The parser's notes up to the error it stopped at; columns as utf16Column gives them.
EngineMessages parseNotesOf(ErrorScope& scope, const QByteArray& ownUrl, const QByteArray* utf8)
{
    const std::vector<Message>& all = scope.messages();
    auto end = all.begin();
    while (end != all.end() && !(end->error && !end->recoverable))
        ++end;
    if (end != all.end())
        ++end;
    EngineMessages notes = detail::messagesOf(std::vector<Message>(all.begin(), end),
                                              QString::fromUtf8(ownUrl),
                                              EngineMessage::Stage::Parse);
    if (utf8) {
        LineColumns columns(*utf8);
        for (EngineMessage& n : notes)
            n.column = columns.utf16(n.line, n.column);
    }
    return notes;
}

ParseError toParseError(const Message* m)
{
    ParseError e;
    if (!m) {
        e.reason = QStringLiteral("The document could not be parsed");
        return e;
    }
    e.reason = m->text;
    e.line = m->line;
    e.linepos = m->column;
    return e;
}

// libxml2 writes namespace names and attribute defaults of the DTD as they are, quotes aside:
// a "<" or "&" in one would come out as markup that does not parse again. While a document is
// written they hold their escaped form.
class EscapedForWriting {
public:
    EscapedForWriting(xmlDoc* doc, xmlNode* node)
    {
        if (!doc && node)
            doc = node->doc;
        // With entities expanded, every "&" left in a value is a character of its own.
        m_expanded = doc && (doc->parseFlags & XML_PARSE_NOENT);
        if (node)
            visit(node);
        else if (doc)
            for (xmlNode* c = doc->children; c; c = c->next)
                visit(c);
    }
    ~EscapedForWriting()
    {
        for (auto& [slot, original] : m_swapped) {
            xmlFree(const_cast<xmlChar*>(*slot));
            *slot = original;
        }
    }
    EscapedForWriting(const EscapedForWriting&) = delete;
    EscapedForWriting& operator=(const EscapedForWriting&) = delete;

private:
    // "<" and the white space that reading would turn into spaces always; "&" unless it starts
    // a character or entity reference, the forms in which libxml2 keeps an ampersand and a
    // reference of a document parsed without entity expansion.
    static bool startsReference(const xmlChar* p)
    {
        if (p[0] != '&')
            return false;
        const xmlChar* q = p + 1;
        if (*q == '#') {
            const bool hex = q[1] == 'x';
            q += hex ? 2 : 1;
            const xmlChar* digits = q;
            while (hex ? std::isxdigit(*q) : std::isdigit(*q))
                ++q;
            return q != digits && *q == ';';
        }
        auto nameChar = [](xmlChar c) {
            return std::isalnum(c) || c == '_' || c == ':' || c == '-' || c == '.' || c >= 0x80;
        };
        const xmlChar* name = q;
        while (nameChar(*q))
            ++q;
        return q != name && !std::isdigit(*name) && *name != '-' && *name != '.' && *q == ';';
    }

    void escape(const xmlChar** slot)
    {
        const xmlChar* value = *slot;
        bool needed = false;
        for (const xmlChar* p = value; p && *p && !needed; ++p)
            needed = *p == '<' || *p == '\t' || *p == '\n' || *p == '\r'
                || (*p == '&' && (m_expanded || !startsReference(p)));
        if (!needed)
            return;
        QByteArray out;
        for (const xmlChar* p = value; *p; ++p) {
            if (*p == '<')
                out += "&lt;";
            else if (*p == '\t' || *p == '\n' || *p == '\r')
                out += "&#" + QByteArray::number(int(*p)) + ';';  // not normalised to spaces
            else if (*p == '&' && (m_expanded || !startsReference(p)))
                out += "&amp;";
            else
                out += char(*p);
        }
        m_swapped.emplace_back(slot, value);
        *slot = xmlStrdup(reinterpret_cast<const xmlChar*>(out.constData()));
    }

    void visit(xmlNode* n)
    {
        if (n->type == XML_ELEMENT_NODE) {
            for (xmlNs* ns = n->nsDef; ns; ns = ns->next)
                escape(&ns->href);
            for (xmlNode* c = n->children; c; c = c->next)
                visit(c);
        } else if (n->type == XML_DTD_NODE) {
            for (xmlNode* d = n->children; d; d = d->next)
                if (d->type == XML_ATTRIBUTE_DECL)
                    escape(&reinterpret_cast<xmlAttribute*>(d)->defaultValue);
        }
    }

    bool m_expanded = false;
    std::vector<std::pair<const xmlChar**, const xmlChar*>> m_swapped;
};

// Every node of the document in document order, inside elements and the DTD; entities'
// replacement trees and the nodes of entity references are their declarations' own.
template <class F>
void forEachNode(xmlDoc* doc, F&& f)
{
    xmlNode* const top = reinterpret_cast<xmlNode*>(doc);
    xmlNode* n = doc->children;
    while (n) {
        f(n);
        if ((n->type == XML_ELEMENT_NODE || n->type == XML_DTD_NODE) && n->children) {
            n = n->children;
            continue;
        }
        while (n != top && !n->next)
            n = n->parent;
        n = n == top ? nullptr : n->next;
    }
}

// The legacy code page a document is written in through our own conversion, or nullptr where
// libxml2 converts: a Unicode encoding holds every character, and a name that the system's
// converter does not know may still be one of libxml2's own.
std::unique_ptr<text::CodePage> legacyCodePage(const QByteArray& encoding)
{
    switch (xmlParseCharEncoding(encoding.constData())) {
    case XML_CHAR_ENCODING_UTF8:
    case XML_CHAR_ENCODING_UTF16LE:
    case XML_CHAR_ENCODING_UTF16BE:
    case XML_CHAR_ENCODING_UCS4LE:
    case XML_CHAR_ENCODING_UCS4BE:
    case XML_CHAR_ENCODING_UCS4_2143:
    case XML_CHAR_ENCODING_UCS4_3412:
    case XML_CHAR_ENCODING_UCS2:
        return nullptr;
    default:
        break;
    }
    const QByteArray upper = encoding.toUpper();
    if (upper.startsWith("UTF") || upper.startsWith("UCS"))
        return nullptr;
    // Shift_JIS and its spellings are code page 932, as initEngine told libxml2.
    const char* alias = xmlGetEncodingAlias(encoding.constData());
    auto page = std::make_unique<text::CodePage>(alias ? QByteArray(alias) : encoding);
    if (!page->isValid())
        return nullptr;
    return page;
}

// Where a character reference means nothing (names, comments, processing instructions, the
// DTD's names and identifiers), a character the code page does not keep cannot be written.
class Unwritable {
public:
    Unwritable(text::CodePage& page, const QByteArray& encoding)
        : m_page(page), m_encoding(QString::fromLatin1(encoding))
    { }

    // Why the document cannot be written; empty when it can.
    QString find(xmlDoc* doc)
    {
        forEachNode(doc, [this](xmlNode* n) {
            if (m_reason.isEmpty())
                visit(n);
        });
        return m_reason;
    }
    // The CDATA sections that hold a character the code page does not keep, found on the way.
    const std::vector<xmlNode*>& sectionsToCut() const { return m_sections; }

private:
    void check(std::initializer_list<const xmlChar*> strings, const char* where)
    {
        for (const xmlChar* s : strings)
            if (s)
                check(reinterpret_cast<const char*>(s), xmlStrlen(s), where);
    }
    void check(const char* utf8, qsizetype size, const char* where)
    {
        if (!m_reason.isEmpty())
            return;
        const char32_t cp = m_page.firstNotKept(utf8, size);
        if (cp)
            m_reason = QStringLiteral("The character \"%1\" (U+%2) in %3 cannot be written in %4.")
                           .arg(QString::fromUcs4(&cp, 1),
                                QString::number(quint32(cp), 16).toUpper().rightJustified(4, u'0'),
                                QLatin1String(where), m_encoding);
    }

    // The names of the references in a literal ("&name;", and "%name;" where percent is set).
    void checkReferences(const xmlChar* value, bool percent, const char* where)
    {
        for (const xmlChar* p = value; p && *p; ++p) {
            if ((*p != '&' && !(percent && *p == '%')) || p[1] == '#')
                continue;
            const xmlChar* end = xmlStrchr(p, ';');
            if (!end)
                return;
            check(reinterpret_cast<const char*>(p + 1), end - p - 1, where);
            p = end;
        }
    }

    void checkContent(const xmlElementContent* c)
    {
        for (; c; c = c->c2) {
            check({c->name, c->prefix}, "an element declaration");
            checkContent(c->c1);
        }
    }

    void visit(xmlNode* n)
    {
        switch (n->type) {
        case XML_ELEMENT_NODE:
            check({n->name}, "an element name");
            if (n->ns)
                check({n->ns->prefix}, "a namespace prefix");
            for (xmlNs* ns = n->nsDef; ns; ns = ns->next) {
                check({ns->prefix}, "a namespace prefix");
                checkReferences(ns->href, false, "an entity reference");
            }
            for (xmlAttr* a = n->properties; a; a = a->next) {
                check({a->name}, "an attribute name");
                if (a->ns)
                    check({a->ns->prefix}, "a namespace prefix");
                for (xmlNode* c = a->children; c; c = c->next)
                    if (c->type == XML_ENTITY_REF_NODE)
                        check({c->name}, "an entity reference");
            }
            break;
        case XML_ENTITY_REF_NODE:
            check({n->name}, "an entity reference");
            break;
        case XML_COMMENT_NODE:
            check({n->content}, "a comment");
            break;
        case XML_PI_NODE:
            check({n->name, n->content}, "a processing instruction");
            break;
        case XML_DTD_NODE: {
            auto* dtd = reinterpret_cast<xmlDtd*>(n);
            check({dtd->name, dtd->ExternalID, dtd->SystemID}, "the document type declaration");
            if (dtd->notations)
                xmlHashScan(
                    static_cast<xmlHashTable*>(dtd->notations),
                    [](void* payload, void* self, const xmlChar*) {
                        auto* notation = static_cast<xmlNotation*>(payload);
                        auto* me = static_cast<Unwritable*>(self);
                        me->check({notation->name, notation->PublicID, notation->SystemID},
                                  "a notation declaration");
                    },
                    this);
            break;
        }
        case XML_ELEMENT_DECL: {
            auto* e = reinterpret_cast<xmlElement*>(n);
            check({e->name, e->prefix}, "an element declaration");
            checkContent(e->content);
            break;
        }
        case XML_ATTRIBUTE_DECL: {
            auto* a = reinterpret_cast<xmlAttribute*>(n);
            check({a->elem, a->name, a->prefix}, "an attribute declaration");
            for (xmlEnumeration* e = a->tree; e; e = e->next)
                check({e->name}, "an attribute declaration");
            checkReferences(a->defaultValue, false, "an attribute declaration");
            break;
        }
        case XML_ENTITY_DECL: {
            auto* e = reinterpret_cast<xmlEntity*>(n);
            check({e->name, e->ExternalID, e->SystemID}, "an entity declaration");
            if (e->etype == XML_EXTERNAL_GENERAL_UNPARSED_ENTITY)
                check({e->content}, "an entity declaration");  // the notation's name
            else
                checkReferences(e->orig ? e->orig : e->content, true, "an entity declaration");
            break;
        }
        case XML_CDATA_SECTION_NODE:
            if (n->content
                && m_page.firstNotKept(reinterpret_cast<const char*>(n->content),
                                       xmlStrlen(n->content)))
                m_sections.push_back(n);  // for CdataCut to take apart
            break;
        default:
            break;  // text
        }
    }

    text::CodePage& m_page;
    QString m_encoding;
    QString m_reason;
    std::vector<xmlNode*> m_sections;
};

// A CDATA section has no references: while the document is written, one that holds a
// character the code page does not keep is cut around it, the character standing as text
// between, so that it reads back as the same text.
class CdataCut {
public:
    CdataCut(const std::vector<xmlNode*>& sections, text::CodePage& page)
    {
        for (xmlNode* n : sections)
            cut(n, page);
    }
    // False when a piece could not be made (no memory): the document must not be written.
    bool ok() const { return m_ok; }
    ~CdataCut()
    {
        for (auto it = m_cuts.rbegin(); it != m_cuts.rend(); ++it) {
            splice(it->first, it->last, it->original, it->original);
            for (xmlNode* p = it->first; p;) {
                xmlNode* next = p->next;
                xmlFreeNode(p);
                p = next;
            }
        }
    }
    CdataCut(const CdataCut&) = delete;
    CdataCut& operator=(const CdataCut&) = delete;

private:
    struct Cut {
        xmlNode* original;
        xmlNode* first;
        xmlNode* last;
    };

    // Puts newFirst..newLast where oldFirst..oldLast were, by hand: libxml2's own insertion
    // merges neighbouring text nodes.
    static void splice(xmlNode* oldFirst, xmlNode* oldLast, xmlNode* newFirst, xmlNode* newLast)
    {
        xmlNode* parent = oldFirst->parent;
        xmlNode* prev = oldFirst->prev;
        xmlNode* next = oldLast->next;
        newFirst->prev = prev;
        newLast->next = next;
        (prev ? prev->next : parent->children) = newFirst;
        (next ? next->prev : parent->last) = newLast;
        for (xmlNode* p = newFirst;; p = p->next) {
            p->parent = parent;
            if (p == newLast)
                break;
        }
        oldFirst->prev = nullptr;
        oldLast->next = nullptr;
    }

    void cut(xmlNode* n, text::CodePage& page)
    {
        const char* content = reinterpret_cast<const char*>(n->content);
        const qsizetype size = qsizetype(std::strlen(content));
        xmlNode* first = nullptr;
        xmlNode* last = nullptr;
        auto piece = [&](qsizetype from, qsizetype to, bool asText) {
            if (from >= to || !m_ok)
                return;
            const auto* start = reinterpret_cast<const xmlChar*>(content) + from;
            xmlNode* p = asText ? xmlNewDocTextLen(n->doc, start, int(to - from))
                                : xmlNewCDataBlock(n->doc, start, int(to - from));
            if (!p) {
                m_ok = false;
                return;
            }
            if (last) {
                last->next = p;
                p->prev = last;
            } else {
                first = p;
            }
            last = p;
        };
        char32_t cp = 0;
        qsizetype length = 0;
        qsizetype kept = 0;  // where the present run of kept characters began
        qsizetype at = page.findNotKept(content, size, 0, cp, length);
        while (at < size) {
            piece(kept, at, false);
            qsizetype end = at + length;
            qsizetype next;
            while ((next = page.findNotKept(content, size, end, cp, length)) == end)
                end += length;
            piece(at, end, true);
            kept = end;
            at = next;
        }
        piece(kept, size, false);
        if (!m_ok) {
            for (xmlNode* p = first; p;) {
                xmlNode* next = p->next;
                xmlFreeNode(p);
                p = next;
            }
            return;
        }
        splice(n, n, first, last);
        m_cuts.push_back({n, first, last});
    }

    bool m_ok = true;
    std::vector<Cut> m_cuts;
};

}  // namespace

namespace detail {

QByteArray serialise(xmlDoc* doc, xmlNode* node, const char* encoding, int options,
                     bool keepCarriageReturns, QString* error, const QByteArray& prefix)
{
    const EscapedForWriting escaped(doc, node);
    Owned<xmlBuffer> buffer(xmlBufferCreate());
    // Grown to the exact size by default, a buffer is copied over again for every piece of a
    // long text where realloc cannot extend it in place.
    if (buffer) {
        xmlBufferSetAllocationScheme(buffer.get(), XML_BUFFER_ALLOC_DOUBLEIT);
        // Written in front here, not prepended to the whole afterwards.
        if (!prefix.isEmpty())
            xmlBufferAdd(buffer.get(), detail::toXml(prefix), int(prefix.size()));
    }
    xmlSaveCtxtPtr save = buffer ? xmlSaveToBuffer(buffer.get(), encoding, options) : nullptr;
    if (!save) {
        if (error)
            *error =
                QStringLiteral("unsupported encoding \"%1\"").arg(QString::fromLatin1(encoding));
        return {};
    }
    if (keepCarriageReturns)
        xmlSaveSetEscape(save, detail::escapeText);
    const long written = node ? xmlSaveTree(save, node) : xmlSaveDoc(save, doc);
    const int closed = xmlSaveClose(save);
    if ((written < 0 || closed < 0) && error)
        *error = QStringLiteral("the document could not be serialised");
    return QByteArray(reinterpret_cast<const char*>(xmlBufferContent(buffer.get())),
                      xmlBufferLength(buffer.get()));
}

}  // namespace detail

namespace {

// How a file's bytes become UTF-8 for the engine to read as they are: a converter, or nullptr
// when they are UTF-8 already; nullopt where the engine converts them itself (a form it detects
// on its own, such as UCS-4 or EBCDIC, or an encoding the system's converter does not know).
std::optional<std::unique_ptr<text::CodePage>> toUtf8Converter(const char* byteOrderMark,
                                                               const QByteArray& declared,
                                                               const QByteArray& start)
{
    if (byteOrderMark && std::strcmp(byteOrderMark, "UTF-8") == 0)
        return nullptr;
    if (byteOrderMark) {
        auto page = std::make_unique<text::CodePage>(QByteArray(byteOrderMark));
        if (!page->isValid())
            return std::nullopt;
        return page;
    }
    for (const char* form : {"\0\0\0<", "<\0\0\0", "\0\0<\0", "\0<\0\0", "\x4C\x6F\xA7\x94"})
        if (start.startsWith(QByteArray(form, 4)))
            return std::nullopt;
    if (declared.isEmpty() || xmlParseCharEncoding(declared.constData()) == XML_CHAR_ENCODING_UTF8)
        return nullptr;
    // Other Unicode names stay with the engine: on bytes without a byte order mark it says
    // what is wrong with them.
    std::unique_ptr<text::CodePage> page = legacyCodePage(declared);
    if (!page)
        return std::nullopt;
    return page;
}

// In the engine's words, at the place in the converted text where the conversion stopped.
ParseError conversionFailed(const QByteArray& convertedSoFar, const QByteArray& badBytes)
{
    QString shown;
    for (char c : badBytes)
        shown += QString::asprintf(" 0x%02X", uint(uchar(c)));
    const qsizetype lineStart = convertedSoFar.lastIndexOf('\n') + 1;
    return {QStringLiteral("input conversion failed due to input error, bytes") + shown,
            convertedSoFar.count('\n') + 1,
            QString::fromUtf8(convertedSoFar.mid(lineStart)).size() + 1};
}

}  // namespace

bool Document::loadXML(const QString& text, ParseMode mode)
{
    return loadXMLUtf8(text.toUtf8(), mode);
}

bool Document::loadXMLUtf8(const QByteArray& utf8, ParseMode mode)
{
    d->reset();
    const qsizetype bom = utf8.startsWith("\xEF\xBB\xBF") ? 3 : 0;
    const Declaration decl = scanDeclaration(QString::fromLatin1(utf8.mid(bom, kHeadBytes)));
    d->hasDeclaration = decl.present;
    d->declaredEncoding = decl.encoding;

    ParseError error;
    // A text that is only transformed is never written in its declared encoding.
    if (mode == ParseMode::RoundTrip && !encodingKnown(decl, &error)) {
        d->error = error;
        return false;
    }
    ErrorScope scope;
    detail::ReachScope reach(detail::reachOf(mode), d->url);
    detail::LineTable lines;
    xmlDoc* parsed = detail::parseBytes(utf8.constData(), utf8.size(),
                                        d->url.isEmpty() ? nullptr : d->url.constData(), nullptr,
                                        detail::parseOptions(mode) | kReadAsUtf8, nullptr,
                                        mode == ParseMode::Query ? &lines : nullptr);
    bool failed = !parsed;
    if (failed) {
        error = toParseError(scope.firstError());
        error.linepos = utf16Column(utf8, int(error.line), int(error.linepos));
    }
    // libxml2 takes a NUL after the root as the end of the input and reports one inside it
    // late or not at all; it is an error at its own position.
    const qsizetype nul = utf8.indexOf('\0');
    if (nul >= 0) {
        const QByteArray before = utf8.left(nul);
        const qsizetype lineStart = before.lastIndexOf('\n') + 1;
        const qsizetype line = before.count('\n') + 1;
        const qsizetype linepos = QString::fromUtf8(before.mid(lineStart)).size() + 1;
        if (!failed || error.line > line || (error.line == line && error.linepos > linepos)
            || error.line == 0) {
            error = {QStringLiteral("Char 0x0 out of allowed range"), line, linepos};
            failed = true;
        }
    }
    d->notes = parseNotesOf(scope, d->url, &utf8);
    if (failed && error.reason == QLatin1String("Char 0x0 out of allowed range")) {
        // Nothing after the NUL was read as the text is.
        d->notes.removeIf([&](const EngineMessage& n) {
            return n.line > error.line || (n.line == error.line && n.column >= error.linepos);
        });
        EngineMessage nul;
        nul.text = error.reason;
        nul.line = error.line;
        nul.column = error.linepos;
        nul.stage = EngineMessage::Stage::Parse;
        d->notes.push_back(std::move(nul));
    }
    if (failed) {
        if (parsed)
            xmlFreeDoc(parsed);
        d->error = error;
        return false;
    }
    d->adopt(parsed);
    d->lines = std::move(lines);
    return true;
}

namespace {

QByteArray declarationOf(const xmlDoc* doc, const QByteArray& encoding);

// Writes a document's text while it is parsed. Whenever enough elements have ended, the
// children of the element the parser is in are written and freed, after the start tags of the
// elements around them that are not written yet; an element whose start tag is written gets
// its end tag when it ends. The tree holds a slice of the document at a time, and the text is
// the whole document's serialisation, byte for byte.
class TextWhileParsing {
public:
    TextWhileParsing(const Declaration& decl, int every) : m_decl(decl), m_every(every)
    {
        m_buffer.reset(xmlBufferCreate());
        if (m_buffer)
            xmlBufferSetAllocationScheme(m_buffer.get(), XML_BUFFER_ALLOC_DOUBLEIT);
    }
    ~TextWhileParsing()
    {
        if (m_save)
            xmlSaveClose(m_save);
    }
    TextWhileParsing(const TextWhileParsing&) = delete;
    TextWhileParsing& operator=(const TextWhileParsing&) = delete;

    static thread_local TextWhileParsing* t_current;

    static void endElement(void* ctx, const xmlChar* localname, const xmlChar* prefix,
                           const xmlChar* uri) noexcept
    {
        auto* ctxt = static_cast<xmlParserCtxt*>(ctx);
        xmlNode* ended = ctxt->node;
        xmlSAX2EndElementNs(ctx, localname, prefix, uri);
        // Only the document's own parse: the content of an entity is parsed with a context of
        // its own, one level deeper, into a tree of its own.
        if (t_current && ctxt->depth == 0 && ended && ended->type == XML_ELEMENT_NODE)
            t_current->ended(ctxt, ended);
    }

    // Whether anything was written during the parse; if not, the tree is whole.
    bool started() const { return m_root != nullptr; }
    bool failed() const { return m_failed; }

    // The rest after the root element, and the whole text.
    QByteArray finish(xmlDoc* doc)
    {
        const Encoded encoded(doc);
        for (xmlNode* c = m_root->next; c; c = c->next)
            writeTopLevel(c);
        if (xmlSaveClose(m_save) < 0)
            m_failed = true;
        m_save = nullptr;
        if (m_failed)
            return {};
        return QByteArray(reinterpret_cast<const char*>(xmlBufferContent(m_buffer.get())),
                          xmlBufferLength(m_buffer.get()));
    }

private:
    // While written, the document names the encoding the text is in, as the serialiser of a
    // whole document does: otherwise an attribute's non-ASCII characters become references.
    struct Encoded {
        xmlDoc* doc;
        const xmlChar* before;
        explicit Encoded(xmlDoc* d) : doc(d), before(d->encoding)
        {
            doc->encoding = reinterpret_cast<const xmlChar*>("UTF-8");
        }
        ~Encoded() { doc->encoding = before; }
    };

    void ended(xmlParserCtxt* ctxt, xmlNode* element)
    {
        if (m_failed)
            return;
        if (!m_open.empty() && m_open.back() == element) {
            const Encoded encoded(ctxt->myDoc);
            writeChildren(element);
            endTag(element);
            m_open.pop_back();
            if (m_open.empty()) {
                addToBuffer("\n");  // after every top-level node; the root stays, empty
            } else {
                xmlUnlinkNode(element);
                xmlFreeNode(element);
            }
            return;
        }
        if (++m_ended < m_every || !ctxt->node || ctxt->node->type != XML_ELEMENT_NODE)
            return;
        m_ended = 0;
        flush(ctxt->myDoc, ctxt->node);
    }

    void flush(xmlDoc* doc, xmlNode* inner)
    {
        std::vector<xmlNode*> chain;
        for (xmlNode* n = inner; n && n->type == XML_ELEMENT_NODE; n = n->parent)
            chain.push_back(n);
        std::reverse(chain.begin(), chain.end());
        const Encoded encoded(doc);
        for (size_t i = m_open.size(); i < chain.size() && !m_failed; ++i) {
            xmlNode* a = chain[i];
            if (i == 0)
                writeProlog(doc, a);
            else
                writeBefore(a);
            startTag(a);
            m_open.push_back(a);
        }
        writeChildren(inner);
    }

    void writeProlog(xmlDoc* doc, xmlNode* root)
    {
        QString error;
        m_save = xmlSaveToBuffer(m_buffer.get(), "UTF-8", kSaveOptions | XML_SAVE_NO_DECL);
        if (!m_save) {
            m_failed = true;
            return;
        }
        xmlSaveSetEscape(m_save, detail::escapeText);
        m_root = root;
        if (m_decl.present)
            addToBuffer(declarationOf(doc, m_decl.encoding));
        for (xmlNode* c = doc->children; c && c != root; c = c->next)
            writeTopLevel(c);
    }

    void writeTopLevel(xmlNode* node)
    {
        write(node);
        addToBuffer("\n");
    }

    void write(xmlNode* node)
    {
        const EscapedForWriting escaped(nullptr, node);
        if (xmlSaveTree(m_save, node) < 0)
            m_failed = true;
    }

    // Writes and frees the siblings from first up to end (excluded; nullptr: all).
    void writeAndFree(xmlNode* first, const xmlNode* end)
    {
        for (xmlNode* c = first; c && c != end;) {
            xmlNode* next = c->next;
            write(c);
            xmlUnlinkNode(c);
            xmlFreeNode(c);
            c = next;
        }
    }

    // The children of element's parent in front of it.
    void writeBefore(xmlNode* element) { writeAndFree(element->parent->children, element); }

    void writeChildren(xmlNode* element) { writeAndFree(element->children, nullptr); }

    // The start tag as the serialiser writes it: the element written without its children
    // ends in "/>", of which ">" stays.
    void startTag(xmlNode* element)
    {
        xmlNode* children = element->children;
        xmlNode* last = element->last;
        element->children = element->last = nullptr;
        write(element);
        element->children = children;
        element->last = last;
        xmlSaveFlush(m_save);
        xmlBuffer* b = m_buffer.get();
        if (b->use < 2 || b->content[b->use - 2] != '/' || b->content[b->use - 1] != '>') {
            m_failed = true;
            return;
        }
        b->use -= 2;
        b->content[b->use] = 0;
        addToBuffer(">");
    }

    void endTag(const xmlNode* element)
    {
        QByteArray tag = "</";
        if (element->ns && element->ns->prefix)
            tag += QByteArray(reinterpret_cast<const char*>(element->ns->prefix)) + ':';
        tag += reinterpret_cast<const char*>(element->name);
        tag += '>';
        addToBuffer(tag);
    }

    // Bytes of our own, in order after what the serialiser has written so far.
    void addToBuffer(const QByteArray& bytes)
    {
        if (m_save)
            xmlSaveFlush(m_save);
        if (xmlBufferAdd(m_buffer.get(), detail::toXml(bytes), int(bytes.size())) != 0)
            m_failed = true;
    }

    const Declaration m_decl;
    const int m_every;
    Owned<xmlBuffer> m_buffer;
    xmlSaveCtxt* m_save = nullptr;
    std::vector<xmlNode*> m_open;  // elements whose start tag is written, outermost first
    xmlNode* m_root = nullptr;     // set once the text before it is written
    int m_ended = 0;
    bool m_failed = false;
};

thread_local TextWhileParsing* TextWhileParsing::t_current = nullptr;

}  // namespace

namespace detail {

int g_textSliceElements = 4096;

}  // namespace detail

bool Document::load(const QString& path, ParseMode mode)
{
    return loadFile(path, mode, nullptr);
}

bool Document::loadText(const QString& path, QByteArray* text)
{
    const bool ok = loadFile(path, ParseMode::RoundTrip, text);
    if (!ok)
        *text = QByteArray();
    return ok;
}

bool Document::loadFile(const QString& path, ParseMode mode, QByteArray* text)
{
    d->reset();
    const QFileInfo info(path);
    QFile file(path);
    if (path.isEmpty() || info.isDir() || !file.open(QIODevice::ReadOnly)) {
        const QString why = path.isEmpty() ? QStringLiteral("no file name given")
            : info.isDir()                 ? QStringLiteral("it is a folder")
                                           : file.errorString();
        d->error.reason = QStringLiteral("The file \"%1\" cannot be read: %2").arg(path, why);
        return false;
    }
    // A large file is mapped where the system can, not copied: the parser reads its pages in
    // place. A small one is read: its copy costs less than mapping and unmapping it, which adds
    // up over a run of many documents.
    constexpr qint64 kMapFrom = 1024 * 1024;
    const qint64 fileSize = file.size();
    const uchar* mapped = fileSize >= kMapFrom && fileSize < qint64(INT_MAX) ? file.map(0, fileSize) : nullptr;
    const QByteArray bytes = mapped
        ? QByteArray::fromRawData(reinterpret_cast<const char*>(mapped), qsizetype(fileSize))
        : file.readAll();
    if (!mapped && file.error() != QFileDevice::NoError) {
        d->error.reason =
            QStringLiteral("The file \"%1\" cannot be read: %2").arg(path, file.errorString());
        return false;
    }
    d->url = QUrl::fromLocalFile(info.absoluteFilePath()).toEncoded();

    // A byte order mark decides; without one libxml2 reads the declaration.
    qsizetype skip = 0;
    const char* encoding = nullptr;
    QString head;
    const QByteArray start = bytes.left(kHeadBytes + 4);
    if (start.startsWith("\xEF\xBB\xBF")) {
        skip = 3;
        encoding = "UTF-8";
        head = QString::fromLatin1(start.mid(3));
    } else if (start.startsWith("\xFF\xFE") || start.startsWith(QByteArray("<\0?\0", 4))) {
        skip = start.startsWith("\xFF\xFE") ? 2 : 0;
        encoding = "UTF-16LE";
        head = QStringDecoder(QStringDecoder::Utf16LE).decode(start.mid(skip));
    } else if (start.startsWith("\xFE\xFF") || start.startsWith(QByteArray("\0<\0?", 4))) {
        skip = start.startsWith("\xFE\xFF") ? 2 : 0;
        encoding = "UTF-16BE";
        head = QStringDecoder(QStringDecoder::Utf16BE).decode(start.mid(skip));
    } else {
        head = QString::fromLatin1(start);
    }
    const Declaration decl = scanDeclaration(head);
    d->hasDeclaration = decl.present;
    d->declaredEncoding = decl.encoding;

    // The engine converts from a named encoding only with a 10 MB limit on a text node: the
    // bytes become UTF-8 here wherever the system's converter knows the encoding.
    QByteArray input = QByteArray::fromRawData(bytes.constData() + skip, bytes.size() - skip);
    const char* engineEncoding = encoding;
    int options = detail::parseOptions(mode);
    if (const std::optional<std::unique_ptr<text::CodePage>> page =
            toUtf8Converter(encoding, decl.encoding, start)) {
        if (*page) {
            QByteArray converted;
            qsizetype failedAt = 0;
            if (!(*page)->decode(input, converted, &failedAt)) {
                d->error = conversionFailed(converted, input.mid(failedAt, 4));
                return false;
            }
            input = converted;
        }
        engineEncoding = nullptr;
        options |= kReadAsUtf8;
    }
    ErrorScope scope;
    detail::ReachScope reach(detail::reachOf(mode), d->url);
    detail::LineTable lines;
    std::optional<TextWhileParsing> writer;
    if (text) {
        writer.emplace(decl, std::max(1, detail::g_textSliceElements));
        TextWhileParsing::t_current = &*writer;
    }
    xmlDoc* parsed = detail::parseBytes(input.constData(), input.size(), d->url.constData(),
                                        engineEncoding, options, nullptr,
                                        mode == ParseMode::Query ? &lines : nullptr,
                                        text ? &TextWhileParsing::endElement : nullptr);
    TextWhileParsing::t_current = nullptr;
    d->notes = parseNotesOf(scope, d->url, nullptr);
    if (!parsed) {
        d->error = toParseError(scope.firstError());
        return false;
    }
    if (writer && writer->started()) {
        Owned<xmlDoc> rest(parsed);
        *text = writer->finish(parsed);
        if (writer->failed()) {
            d->error.reason = QStringLiteral("out of memory");
            return false;
        }
        return true;
    }
    d->adopt(parsed);
    d->lines = std::move(lines);
    if (text) {
        *text = xmlUtf8();
        EngineMessages notes = std::move(d->notes);
        d->reset();
        d->notes = std::move(notes);
    }
    return true;
}

qsizetype Document::lineOf(const _xmlNode* node) const
{
    return d->lines.lineOf(node);
}

qsizetype Document::sideTableBytes() const
{
    return d->lines.bytes();
}

const ParseError& Document::parseError() const
{
    return d->error;
}

const EngineMessages& Document::parseNotes() const
{
    return d->notes;
}

void Document::setUrl(const QString& filePath)
{
    d->url = filePath.isEmpty()
        ? QByteArray()
        : QUrl::fromLocalFile(QFileInfo(filePath).absoluteFilePath()).toEncoded();
    xmlNodeSetBase(reinterpret_cast<xmlNode*>(d->doc.get()),
                   d->url.isEmpty() ? nullptr : detail::toXml(d->url));
}

namespace {

// Written by hand where the text's own encoding is not the one the declaration names.
QByteArray declarationOf(const xmlDoc* doc, const QByteArray& encoding)
{
    QByteArray out = "<?xml version=\"";
    out += doc->version ? reinterpret_cast<const char*>(doc->version) : "1.0";
    out += '"';
    if (!encoding.isEmpty())
        out += " encoding=\"" + encoding + '"';
    if (doc->standalone == 0)
        out += " standalone=\"no\"";
    else if (doc->standalone == 1)
        out += " standalone=\"yes\"";
    out += "?>\n";
    return out;
}

// The document as UTF-8, then in the code page, with a reference for every character it does
// not keep; a character where no reference can stand fails the whole.
QByteArray writeInCodePage(xmlDoc* doc, const QByteArray& declaration, text::CodePage& page,
                           const QByteArray& encoding, QString* error)
{
    Unwritable check(page, encoding);
    *error = check.find(doc);
    if (!error->isEmpty())
        return {};
    QByteArray utf8;
    {
        const CdataCut cut(check.sectionsToCut(), page);
        if (!cut.ok()) {
            *error = QStringLiteral("out of memory");
            return {};
        }
        utf8 = serialise(doc, nullptr, "UTF-8", kSaveOptions | XML_SAVE_NO_DECL, false, error,
                         declaration);
    }
    if (!error->isEmpty())
        return {};
    QByteArray bytes;
    if (!page.encode(utf8, bytes)) {
        *error = QStringLiteral("the document could not be converted to \"%1\"")
                     .arg(QString::fromLatin1(encoding));
        return {};
    }
    return bytes;
}

}  // namespace

QString Document::xml() const
{
    return QString::fromUtf8(xmlWith(0));
}

QByteArray Document::xmlUtf8() const
{
    return xmlWith(0);
}

QByteArray Document::xmlWith(int options) const
{
    if (isEmpty())
        return {};
    // The text is UTF-8, the declaration keeps the document's own name.
    return serialise(d->doc.get(), nullptr, "UTF-8", kSaveOptions | XML_SAVE_NO_DECL | options, true,
                     nullptr,
                     d->hasDeclaration ? declarationOf(d->doc.get(), d->declaredEncoding)
                                       : QByteArray());
}

namespace {

bool isBlank(const xmlNode* n)
{
    if (n->type != XML_TEXT_NODE)
        return false;
    for (const xmlChar* c = n->content; c && *c; ++c)
        if (*c != ' ' && *c != '\t' && *c != '\n' && *c != '\r')
            return false;
    return true;
}

// The white space between the children of an element that holds elements only: the indenting
// writer puts its own there. Mixed content and xml:space="preserve" stay as they are.
void dropIndentation(xmlNode* parent)
{
    bool elementsOnly = true;
    for (xmlNode* c = parent->children; c && elementsOnly; c = c->next)
        elementsOnly = isBlank(c) || (c->type != XML_TEXT_NODE && c->type != XML_CDATA_SECTION_NODE
                                      && c->type != XML_ENTITY_REF_NODE);
    for (xmlNode* c = parent->children; c;) {
        xmlNode* next = c->next;
        if (elementsOnly && isBlank(c)) {
            xmlUnlinkNode(c);
            xmlFreeNode(c);
        } else if (c->type == XML_ELEMENT_NODE && xmlNodeGetSpacePreserve(c) != 1) {
            dropIndentation(c);
        }
        c = next;
    }
}

}  // namespace

QString Document::indentedXml()
{
    if (isEmpty())
        return QString();
    dropIndentation(reinterpret_cast<xmlNode*>(d->doc.get()));
    return QString::fromUtf8(xmlWith(XML_SAVE_FORMAT));
}

SaveResult Document::save(const QString& path) const
{
    SaveResult result;
    if (isEmpty()) {
        result.ok = false;
        result.description = QStringLiteral("The document is empty.");
        return result;
    }
    ErrorScope scope;
    const QByteArray encoding =
        d->declaredEncoding.isEmpty() ? QByteArray("UTF-8") : d->declaredEncoding;
    QString error;
    QByteArray bytes;
    if (const std::unique_ptr<text::CodePage> page = legacyCodePage(encoding))
        bytes = writeInCodePage(d->doc.get(), declarationOf(d->doc.get(), d->declaredEncoding),
                                *page, encoding, &error);
    else
        bytes = serialise(d->doc.get(), nullptr, encoding.constData(),
                          kSaveOptions | (d->hasDeclaration ? 0 : XML_SAVE_NO_DECL), false, &error);
    if (!error.isEmpty()) {
        result.ok = false;
        result.description = error;
        return result;
    }
    const recovery::WriteResult written = recovery::safeWrite(path, bytes);
    if (!written.ok) {
        result.ok = false;
        result.description = written.description;
    }
    return result;
}

}  // namespace xml
