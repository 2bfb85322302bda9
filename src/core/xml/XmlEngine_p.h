// Engine internals shared by the files of core/xml: handle ownership, the per-call error
// collector, the parse entry point used both by Document and by the stylesheet loader.
#pragma once

#include "core/xml/XmlDocument.h"

#include <QByteArray>
#include <QString>

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlIO.h>
#include <libxml/xmlerror.h>
#include <libxml/xmlsave.h>
#include <libxml/xpath.h>
#include <libxslt/security.h>
#include <libxslt/transform.h>
#include <libxslt/xsltInternals.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace xml::detail {

// One deleter for every libxml2/libxslt handle the facade owns.
struct Free {
    void operator()(xmlDoc* p) const noexcept { xmlFreeDoc(p); }
    void operator()(xmlNode* p) const noexcept { xmlFreeNode(p); }
    void operator()(xmlChar* p) const noexcept { xmlFree(p); }
    void operator()(xmlBuffer* p) const noexcept { xmlBufferFree(p); }
    void operator()(xmlOutputBuffer* p) const noexcept { xmlOutputBufferClose(p); }
    void operator()(xmlParserCtxt* p) const noexcept { xmlFreeParserCtxt(p); }
    void operator()(xmlXPathContext* p) const noexcept { xmlXPathFreeContext(p); }
    void operator()(xmlXPathObject* p) const noexcept { xmlXPathFreeObject(p); }
    void operator()(xsltStylesheet* p) const noexcept { xsltFreeStylesheet(p); }
    void operator()(xsltTransformContext* p) const noexcept { xsltFreeTransformContext(p); }
    void operator()(xsltSecurityPrefs* p) const noexcept { xsltFreeSecurityPrefs(p); }
};
template <class T>
using Owned = std::unique_ptr<T, Free>;

inline QString fromXml(const xmlChar* s)
{
    return s ? QString::fromUtf8(reinterpret_cast<const char*>(s)) : QString();
}
inline const xmlChar* toXml(const QByteArray& utf8)
{
    return reinterpret_cast<const xmlChar*>(utf8.constData());
}

// What the engine said during one call.
struct Message {
    QString text;       // trimmed, without any "file:line:" prefix
    QString file;       // URL of the document concerned, when the engine names one
    int line = 0;       // 1-based; 0 when unknown
    int column = 0;     // 1-based, in characters; 0 when unknown
    QString element;    // the stylesheet instruction running, when known
    bool error = true;  // false for warnings and for xsl:message output
    bool xslt = false;  // a line of libxslt's text output
    // Worded by libxslt itself (its format was more than "%s"): never a stylesheet's own
    // xsl:message, whatever that says.
    bool engineWorded = false;
    bool message = false;      // the output of an xsl:message, told by the channel it came on
    bool recoverable = false;  // an error after which the parser went on (a namespace error)
    // A line of libxslt's text judged a warning by its format (CompileMessages); every other
    // line of its text belongs to an error.
    bool warns = false;
};

// Gives m the place of the instruction that ctxt is running.
void placeAtInstruction(const xsltTransformContext* ctxt, Message* m);

// The stylesheet of the transformation running on this thread as it was parsed, before the
// engine compiled (and stripped) a copy of it: what document('') gives.
class OwnStylesheetScope {
public:
    explicit OwnStylesheetScope(const xmlDoc* doc);
    ~OwnStylesheetScope();
    OwnStylesheetScope(const OwnStylesheetScope&) = delete;
    OwnStylesheetScope& operator=(const OwnStylesheetScope&) = delete;

private:
    const xmlDoc* m_outer;
};
const xmlDoc* ownStylesheet();

// The document being parsed on this thread, or nullptr.
xmlParserCtxt* parsingNow();

// Adds m to the current scope at the position of the parser (ctxt, else the document being
// parsed on this thread): for messages raised from inside a callback of the parser.
void addAtParser(xmlParserCtxt* ctxt, Message m);

// Collects every message of the engine on the calling thread while alive; the previous
// handler comes back on destruction. Scopes nest (the stylesheet loader parses inside a
// transformation); scopes on different threads do not meet.
class ErrorScope {
public:
    ErrorScope();
    ~ErrorScope();
    ErrorScope(const ErrorScope&) = delete;
    ErrorScope& operator=(const ErrorScope&) = delete;

    // The innermost live scope of this thread, or nullptr.
    static ErrorScope* current();

    void add(Message m);
    void addStructured(const xmlError* e);
    void addXsltText(const char* text, bool engineWorded = false);
    void flushXsltText();
    // Text that libxslt hands over in format fmt: xsl:message output goes to a message of its
    // own, placed at the instruction; anything else is its text output. The one place that
    // tells the two apart.
    void addText(const char* fmt, const char* text);

    // From inside a callback, where nothing may be allocated or thrown: the call fails, and
    // messages() says why once the engine has returned. The first fault wins.
    void noteFault(const char* callback, const char* what) noexcept;
    bool faulted() const { return m_faulted; }

    const std::vector<Message>& messages();
    // The same, for marking their kinds.
    std::vector<Message>& editableMessages()
    {
        messages();
        return m_messages;
    }
    const Message* firstError();

    // While set, XPath errors are placed at the instruction being executed.
    void setTransform(xsltTransformContext* ctxt) { m_transform = ctxt; }

private:
    std::vector<Message> m_messages;
    QByteArray m_pending;  // libxslt text not yet ended by a line break
    bool m_pendingEngineWorded = false;
    bool m_faulted = false;
    const char* m_faultIn = nullptr;  // a fault not yet among the messages
    char m_faultWhat[160] = {};
    size_t m_faultAt = 0;
    ErrorScope* m_outer = nullptr;
    xsltTransformContext* m_transform = nullptr;
    bool m_errorBodyNext = false;  // a place line came: the next text is its error's
    const xmlChar* m_messageUrl = nullptr;  // m_messageFile's source, shared between messages
    QString m_messageFile;
    xmlStructuredErrorFunc m_oldStructured = nullptr;
    void* m_oldStructuredCtx = nullptr;
};

// What stop() does to a running transformation.
void stopContext(xsltTransformContext* ctxt);

// stop() reaches the context only while the engine runs it.
class Attached {
public:
    Attached(JobControl* control, xsltTransformContext* ctxt) : m_control(control)
    {
        if (m_control)
            m_control->attach(ctxt);
    }
    ~Attached()
    {
        if (m_control)
            m_control->detach();
    }
    Attached(const Attached&) = delete;
    Attached& operator=(const Attached&) = delete;

private:
    JobControl* m_control;
};

void xsltTextHandler(void* ctx, const char* msg, ...) noexcept;

int parseOptions(ParseMode mode);

// The true lines of a parsed document's nodes where libxml2's own are not: an element's start
// tag (libxml2 gives the line where the tag ends) and every node beyond line 65,535 (libxml2
// keeps 65,535 and guesses from the nodes around). A table beside the tree: nothing the engine
// reads is touched (libxslt has its own uses for a source node's psvi).
class LineTable {
public:
    void note(const xmlNode* node, long line);
    // 1-based; an attribute gives its element's line; 0 for nothing.
    long lineOf(const xmlNode* node) const;
    qsizetype bytes() const
    {
        return qsizetype(m_notes.capacity() + m_entries.capacity() * sizeof(Entry));
    }
    void clear() { *this = LineTable(); }

private:
    struct Entry {
        const xmlNode* node;
        long line;
    };
    void unpack() const;

    // Until the first look-up the notes are packed: each node and line as the difference to
    // the one noted before, in a few bytes (nodes come from the allocator close together,
    // lines rise slowly). Every node of a large document is noted, and the table is kept with
    // it, where a plain one weighs 16 bytes a node.
    mutable std::vector<unsigned char> m_notes;
    mutable bool m_packed = true;
    size_t m_packedCount = 0;
    std::uintptr_t m_lastNode = 0;
    long m_lastLine = 0;
    // Sorted by node on the first look-up; a later entry for a reused address wins.
    mutable std::vector<Entry> m_entries;
    mutable bool m_sorted = true;
};

// Parses bytes into a document; nullptr unless the engine reported no error at all.
// Messages go to the current ErrorScope. encoding may be nullptr (detect from BOM and
// declaration). dict, when given, is shared with the new document (the stylesheet loader).
// lines, when given, is filled for the new document. endElement, when given, takes the
// engine's place at every end tag (and calls xmlSAX2EndElementNs itself).
xmlDoc* parseBytes(const char* data, qsizetype size, const char* url, const char* encoding,
                   int options, xmlDict* dict, LineTable* lines = nullptr,
                   endElementNsSAX2Func endElement = nullptr);

// The serialiser's escape for character data: like the default one, but a CR stays a CR,
// so that line breaks in text come out as they were put in.
int escapeText(unsigned char* out, int* outlen, const unsigned char* in, int* inlen) noexcept;

// The security preferences that initEngine made; every transformation context gets them.
xsltSecurityPrefsPtr securityPrefs();

}  // namespace xml::detail
