// Parsing bytes into a document, with the table of the true lines of its nodes.
#include "core/xml/XmlEngineParts_p.h"

#include <libxml/SAX2.h>
#include <libxml/parserInternals.h>

#include <algorithm>
#include <cstddef>
#include <climits>
#include <cstdint>
#include <cstring>

namespace xml {
namespace detail {

constinit thread_local xmlParserCtxt* t_parsing = nullptr;

int parseOptions(ParseMode mode)
{
    // Never XML_PARSE_HUGE: it switches off the guard against entity expansion bombs.
    // CDATA is text in the data model: it merges with the text around it.
    constexpr int kDataModel = XML_PARSE_NOENT | XML_PARSE_DTDLOAD | XML_PARSE_DTDATTR
        | XML_PARSE_NOCDATA | XML_PARSE_NONET;
    switch (mode) {
    case ParseMode::Transform:
    case ParseMode::Query:
        // A short text (up to 15 bytes) is kept inside its node instead of in a block of its
        // own: one allocation fewer for most texts of a data document. The engine's calls
        // handle such nodes; a tree the engine compiles and rewrites (a stylesheet module)
        // is parsed without it.
        return kDataModel | XML_PARSE_COMPACT;
    case ParseMode::Stylesheet:
        return kDataModel;
    case ParseMode::RoundTrip:
        break;
    }
    return XML_PARSE_NONET;
}

namespace {

// The engine refuses a text node that grows past 10 MB from several pieces (every line that
// ends in CR LF, every run outside ASCII is one), while one that arrives in one piece may be of
// any size. The limit is lifted for the joining of text alone: the guard against entity
// expansion sits in the parser, which never sees the option set.
void joinText(void* ctx, const xmlChar* ch, int len) noexcept
{
    auto* ctxt = static_cast<xmlParserCtxt*>(ctx);
    const int options = ctxt->options;
    ctxt->options |= XML_PARSE_HUGE;
    xmlSAX2Characters(ctx, ch, len);
    ctxt->options = options;
}

thread_local LineTable* t_lines = nullptr;

// The node that the engine's handler may add a node to: ctxt->node, the document outside the
// root element, none inside the DTD.
xmlNode* insertionParent(const xmlParserCtxt* ctxt)
{
    if (ctxt->node)
        return ctxt->node;
    return ctxt->inSubset == 0 ? reinterpret_cast<xmlNode*>(ctxt->myDoc) : nullptr;
}

// After one of the engine's handlers: a node it added beyond 65,535 gets its true line, the
// line libxml2 records up to there (a text node is joined by the characters that follow).
void noteAddedNode(const xmlParserCtxt* ctxt, const xmlNode* parent, const xmlNode* lastBefore)
{
    if (t_lines && parent && parent->last && parent->last != lastBefore && ctxt->input
        && ctxt->input->line >= 65535)
        t_lines->note(parent->last, ctxt->input->line);
}

// The start tag is still in the input buffer (nothing is shrunk inside a tag, and '<' cannot
// occur in an attribute value): its '<' gives the true line.
void startElementAtTagLine(void* ctx, const xmlChar* localname, const xmlChar* prefix,
                           const xmlChar* uri, int nbNamespaces, const xmlChar** namespaces,
                           int nbAttributes, int nbDefaulted, const xmlChar** attributes) noexcept
{
    xmlSAX2StartElementNs(ctx, localname, prefix, uri, nbNamespaces, namespaces, nbAttributes,
                          nbDefaulted, attributes);
    auto* ctxt = static_cast<xmlParserCtxt*>(ctx);
    const xmlNode* node = ctxt->node;
    if (!t_lines || !node || node->type != XML_ELEMENT_NODE || !ctxt->input || !ctxt->input->cur)
        return;
    const xmlChar* p = ctxt->input->cur;
    long line = ctxt->input->line;
    while (p > ctxt->input->base) {
        --p;
        if (*p == '<')
            break;
        if (*p == '\n')
            --line;
    }
    if (line >= 65535 || line != long(node->line))
        t_lines->note(node, line);
}

// One of the engine's handlers that may add a node, and the node's line after it.
template <auto handler, class... Args>
void notingLine(void* ctx, Args... args) noexcept
{
    auto* ctxt = static_cast<xmlParserCtxt*>(ctx);
    const xmlNode* parent = insertionParent(ctxt);
    const xmlNode* last = parent ? parent->last : nullptr;
    handler(ctx, args...);
    noteAddedNode(ctxt, parent, last);
}

void recordLines(xmlSAXHandler* sax)
{
    // The same for both, or libxml2 starts telling blanks from text itself.
    constexpr auto characters = notingLine<joinText, const xmlChar*, int>;
    constexpr auto plainCharacters = notingLine<xmlSAX2Characters, const xmlChar*, int>;
    const bool joined = sax->characters == joinText;
    if (sax->ignorableWhitespace == sax->characters)
        sax->ignorableWhitespace = joined ? characters : plainCharacters;
    sax->characters = joined ? characters : plainCharacters;
    sax->startElementNs = startElementAtTagLine;
    sax->cdataBlock = notingLine<xmlSAX2CDataBlock, const xmlChar*, int>;
    sax->comment = notingLine<xmlSAX2Comment, const xmlChar*>;
    sax->processingInstruction =
        notingLine<xmlSAX2ProcessingInstruction, const xmlChar*, const xmlChar*>;
}

// The text handed to the parser piece by piece: read from memory, libxml2 would first copy
// all of it (50 MiB at a 50 MB pane) and keep the copy until the tree is complete.
struct Pieces {
    const char* at;
    const char* end;
};

int readPiece(void* context, char* buffer, int len) noexcept
{
    auto* p = static_cast<Pieces*>(context);
    const int n = int(std::min<qsizetype>(len, p->end - p->at));
    std::memcpy(buffer, p->at, size_t(n));
    p->at += n;
    return n;
}

void putVarint(std::vector<unsigned char>& to, std::uint64_t v)
{
    while (v >= 0x80) {
        to.push_back(static_cast<unsigned char>(v | 0x80));
        v >>= 7;
    }
    to.push_back(static_cast<unsigned char>(v));
}

std::uint64_t getVarint(const unsigned char*& p)
{
    std::uint64_t v = 0;
    for (int shift = 0;; shift += 7) {
        const unsigned char b = *p++;
        v |= std::uint64_t(b & 0x7f) << shift;
        if (!(b & 0x80))
            return v;
    }
}

// A difference of either sign, small ones in few bytes.
std::uint64_t zigzag(std::int64_t d)
{
    return (std::uint64_t(d) << 1) ^ std::uint64_t(d >> 63);
}

std::int64_t unzigzag(std::uint64_t v)
{
    return std::int64_t(v >> 1) ^ -std::int64_t(v & 1);
}

}  // namespace

void LineTable::note(const xmlNode* node, long line)
{
    m_sorted = false;
    if (!m_packed) {
        m_entries.push_back({node, line});
        return;
    }
    const auto address = reinterpret_cast<std::uintptr_t>(node);
    putVarint(m_notes, zigzag(std::int64_t(address - m_lastNode)));
    putVarint(m_notes, zigzag(std::int64_t(line) - std::int64_t(m_lastLine)));
    ++m_packedCount;
    m_lastNode = address;
    m_lastLine = line;
}

void LineTable::unpack() const
{
    m_entries.reserve(m_entries.size() + m_packedCount);
    std::uintptr_t address = 0;
    long line = 0;
    for (const unsigned char* p = m_notes.data(); p != m_notes.data() + m_notes.size();) {
        address += std::uintptr_t(unzigzag(getVarint(p)));
        line += long(unzigzag(getVarint(p)));
        m_entries.push_back({reinterpret_cast<const xmlNode*>(address), line});
    }
    m_notes = std::vector<unsigned char>();
    m_packed = false;
}

long LineTable::lineOf(const xmlNode* node) const
{
    if (node && node->type == XML_ATTRIBUTE_NODE)
        node = node->parent;
    if (!node)
        return 0;
    if (!m_sorted) {
        if (m_packed)
            unpack();
        std::stable_sort(m_entries.begin(), m_entries.end(),
                         [](const Entry& a, const Entry& b) { return a.node < b.node; });
        // The last note of an address is its node's: an earlier one was freed in the parse.
        auto out = m_entries.begin();
        for (auto i = m_entries.begin(); i != m_entries.end(); ++i) {
            if (i + 1 != m_entries.end() && (i + 1)->node == i->node)
                continue;
            *out++ = *i;
        }
        m_entries.erase(out, m_entries.end());
        m_sorted = true;
    }
    // Look-ups mostly come in document order (a trace, an output map), and the parse made the
    // nodes in that order, mostly at rising addresses: the entry after the last one found is
    // tried before the search.
    thread_local const LineTable* lastTable = nullptr;
    thread_local std::size_t lastIndex = 0;
    const std::size_t count = m_entries.size();
    if (lastTable == this) {
        for (std::size_t i = lastIndex; i < count && i < lastIndex + 3; ++i) {
            if (m_entries[i].node == node) {
                lastIndex = i;
                return m_entries[i].line;
            }
        }
    }
    const auto at = std::lower_bound(m_entries.begin(), m_entries.end(), node,
                                     [](const Entry& e, const xmlNode* n) { return e.node < n; });
    if (at != m_entries.end() && at->node == node) {
        lastTable = this;
        lastIndex = std::size_t(at - m_entries.begin());
        return at->line;
    }
    return xmlGetLineNo(node);
}

xmlDoc* parseBytes(const char* data, qsizetype size, const char* url, const char* encoding,
                   int options, xmlDict* dict, LineTable* lines, endElementNsSAX2Func endElement)
{
    ErrorScope* scope = ErrorScope::current();
    const size_t before = scope ? scope->messages().size() : 0;
    auto report = [&](const char* text, int line) {
        if (!scope)
            return;
        Message m;
        m.text = QString::fromLatin1(text);
        m.file = QString::fromUtf8(url ? url : "");
        m.line = m.column = line;
        scope->add(std::move(m));
    };
    auto failedSince = [&] {
        if (!scope)
            return false;
        const auto& all = scope->messages();
        for (size_t i = before; i < all.size(); ++i)
            if (all[i].error)
                return true;
        return false;
    };

    if (size > qsizetype(INT_MAX)) {
        report("the document is too large", 0);
        return nullptr;
    }
    Owned<xmlParserCtxt> ctxt(xmlNewParserCtxt());
    if (!ctxt) {
        report("out of memory", 0);
        return nullptr;
    }
    if (dict) {
        if (ctxt->dict)
            xmlDictFree(ctxt->dict);
        ctxt->dict = dict;
        xmlDictReference(dict);
    }
    // Both, or the engine would start telling white space from text.
    if (ctxt->sax->characters == xmlSAX2Characters
        && ctxt->sax->ignorableWhitespace == xmlSAX2Characters)
        ctxt->sax->characters = ctxt->sax->ignorableWhitespace = joinText;
    if (lines)
        recordLines(ctxt->sax);
    if (endElement)
        ctxt->sax->endElementNs = endElement;
    xmlParserCtxt* const outer = t_parsing;
    LineTable* const outerLines = t_lines;
    t_parsing = ctxt.get();
    t_lines = lines;
    Pieces pieces {data, data + size};
    Owned<xmlDoc> doc(
        xmlCtxtReadIO(ctxt.get(), readPiece, nullptr, &pieces, url, encoding, options));
    t_parsing = outer;
    t_lines = outerLines;
    // libxml2 hands back a document even after some errors (an undeclared entity drops text).
    if (failedSince())
        return nullptr;
    // libxml2 takes a NUL after the root as the end of its input, whatever follows: a file
    // would open with its rest silently dropped.
    if (doc && ctxt->input && ctxt->input->cur < ctxt->input->end) {
        if (scope) {
            Message m;
            m.text = QStringLiteral("Char 0x0 out of allowed range");
            m.file = QString::fromUtf8(url ? url : "");
            m.line = ctxt->input->line;
            m.column = ctxt->input->col;
            scope->add(std::move(m));
        }
        return nullptr;
    }
    if (!doc || !xmlDocGetRootElement(doc.get())) {
        report("Document is empty", 1);
        return nullptr;
    }
    // A default attribute put into the elements whose name is no QName: the engine accepts it
    // from the declaration, but written into a start tag it is a namespace error, so the text
    // the document gives would not parse again. It is the error it would be in a start tag.
    if ((options & XML_PARSE_DTDATTR) && doc->intSubset) {
        for (const xmlNode* n = doc->intSubset->children; n; n = n->next) {
            if (n->type != XML_ATTRIBUTE_DECL)
                continue;
            const auto* a = reinterpret_cast<const xmlAttribute*>(n);
            if (!a->defaultValue || !a->name)
                continue;
            QByteArray name = a->prefix ? QByteArray(reinterpret_cast<const char*>(a->prefix)) + ':'
                                        : QByteArray();
            name += reinterpret_cast<const char*>(a->name);
            if (xmlValidateQName(reinterpret_cast<const xmlChar*>(name.constData()), 0) != 0) {
                const QByteArray text = "Failed to parse QName '" + name + "'";
                report(text.constData(), 1);
                return nullptr;
            }
        }
    }
    return doc.release();
}

int escapeText(unsigned char* out, int* outlen, const unsigned char* in, int* inlen) noexcept
{
    unsigned char* o = out;
    unsigned char* const oend = out + *outlen;
    const unsigned char* i = in;
    const unsigned char* const iend = in + *inlen;
    while (i < iend) {
        const char* rep = nullptr;
        int n = 1;
        switch (*i) {
        case '<':
            rep = "&lt;";
            n = 4;
            break;
        case '>':
            rep = "&gt;";
            n = 4;
            break;
        case '&':
            rep = "&amp;";
            n = 5;
            break;
        default:
            break;
        }
        if (oend - o < n)
            break;
        if (rep)
            std::memcpy(o, rep, n);
        else
            *o = *i;
        o += n;
        ++i;
    }
    *outlen = int(o - out);
    *inlen = int(i - in);
    return 0;
}

}  // namespace detail
}  // namespace xml
