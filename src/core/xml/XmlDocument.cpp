#include "core/xml/XmlDocument.h"

#include "core/xml/XmlEngine_p.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStringDecoder>
#include <QUrl>

#include <libxslt/imports.h>
#include <libxslt/security.h>
#include <libxslt/xsltutils.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <mutex>
#include <optional>

namespace xml {

using detail::ErrorScope;
using detail::fromXml;
using detail::Message;
using detail::Owned;

namespace {

// Nodes of a document outside its tree (created, removed, replaced by setText): each the top
// of a detached subtree, freed together with the document.
struct NodeStore {
    std::vector<xmlNode*> detached;
    void keep(xmlNode* n) { detached.push_back(n); }
    void forget(xmlNode* n)
    {
        detached.erase(std::remove(detached.begin(), detached.end(), n), detached.end());
    }
};

// Nodes know their xmlDoc; this finds the store of the Document that owns it. libxslt uses
// the document's _private field itself, so the link is kept here.
std::mutex g_registryMutex;
QHash<const xmlDoc*, NodeStore*>& registry()
{
    // Never destroyed: a worker thread may still free documents while the program ends.
    static auto* r = new QHash<const xmlDoc*, NodeStore*>;
    return *r;
}

NodeStore* storeOf(const xmlNode* node)
{
    if (!node || !node->doc)
        return nullptr;
    std::lock_guard lock(g_registryMutex);
    return registry().value(node->doc, nullptr);
}

}  // namespace

struct Document::Impl {
    Owned<xmlDoc> doc;  // never null: an empty document is a document without a root
    ParseError error;
    bool hasDeclaration = false;
    QByteArray declaredEncoding;  // as the declaration spells it; empty when it names none
    QByteArray url;               // file URL, percent-encoded; empty when none
    NodeStore nodes;

    Impl() { reset(); }
    ~Impl() { release(); }

    void release();
    void reset();
    void adopt(xmlDoc* parsed);
};

namespace {

void registerDoc(const xmlDoc* doc, NodeStore* store)
{
    std::lock_guard lock(g_registryMutex);
    registry().insert(doc, store);
}

void unregisterDoc(const xmlDoc* doc)
{
    std::lock_guard lock(g_registryMutex);
    registry().remove(doc);
}

struct Declaration {
    bool present = false;
    QByteArray encoding;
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
    if (m.hasMatch())
        d.encoding = m.captured(2).toLatin1();
    return d;
}

constexpr qsizetype kHeadBytes = 512;

// libxml2 counts columns in code points; positions in a pane are UTF-16 units.
int utf16Column(const QByteArray& utf8, int line, int column)
{
    if (line <= 0 || column <= 1)
        return column;
    qsizetype pos = 0;
    for (int l = 1; l < line; ++l) {
        pos = utf8.indexOf('\n', pos);
        if (pos < 0)
            return column;
        ++pos;
    }
    int units = 0;
    int points = 0;
    const qsizetype n = utf8.size();
    while (points < column - 1 && pos < n && utf8.at(pos) != '\n') {
        const auto c = static_cast<unsigned char>(utf8.at(pos));
        const int len = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        units += len == 4 ? 2 : 1;
        pos += len;
        ++points;
    }
    return units + (column - points);  // columns past the line's end stay as given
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

// Whole-document or single-node serialisation into UTF-8 bytes.
QByteArray serialise(xmlDoc* doc, xmlNode* node, const char* encoding, int options,
                     bool keepCarriageReturns, QString* error = nullptr)
{
    const EscapedForWriting escaped(doc, node);
    Owned<xmlBuffer> buffer(xmlBufferCreate());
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

constexpr int kSaveOptions = XML_SAVE_AS_XML | XML_SAVE_NO_XHTML;

bool isAncestorOrSelf(const xmlNode* candidate, const xmlNode* node)
{
    for (; node; node = node->parent)
        if (node == candidate)
            return true;
    return false;
}

bool canBeChild(const xmlNode* n)
{
    switch (n->type) {
    case XML_ELEMENT_NODE:
    case XML_TEXT_NODE:
    case XML_CDATA_SECTION_NODE:
    case XML_ENTITY_REF_NODE:
    case XML_PI_NODE:
    case XML_COMMENT_NODE:
        return true;
    default:
        return false;
    }
}

// Links n under parent before ref (at the end without one). Unlike xmlAddChild and
// xmlAddPrevSibling this never merges text nodes, which would free a node a caller holds.
void link(xmlNode* parent, xmlNode* n, xmlNode* ref)
{
    n->parent = parent;
    if (!ref) {
        n->prev = parent->last;
        n->next = nullptr;
        if (parent->last)
            parent->last->next = n;
        else
            parent->children = n;
        parent->last = n;
    } else {
        n->next = ref;
        n->prev = ref->prev;
        if (ref->prev)
            ref->prev->next = n;
        else
            parent->children = n;
        ref->prev = n;
    }
}

// libxslt numbers the elements of a source document in their content field for fast sorting;
// once the tree changes those numbers would give a wrong document order.
void clearElementOrder(xmlNode* n)
{
    while (n) {
        if (n->type == XML_ELEMENT_NODE) {
            n->content = nullptr;
            if (n->children) {
                n = n->children;
                continue;
            }
        }
        while (n && !n->next) {
            n = n->parent;
            if (n && n->type != XML_ELEMENT_NODE)
                return;
        }
        if (n)
            n = n->next;
    }
}

}  // namespace

// ---- Document::Impl -----------------------------------------------------------------------

void Document::Impl::release()
{
    // Before the document: a node's names may live in the document's dictionary.
    for (xmlNode* n : nodes.detached)
        xmlFreeNode(n);
    nodes.detached.clear();
    if (doc) {
        unregisterDoc(doc.get());
        doc.reset();
    }
}

void Document::Impl::reset()
{
    release();
    doc.reset(xmlNewDoc(BAD_CAST "1.0"));
    registerDoc(doc.get(), &nodes);
    error = ParseError();
    hasDeclaration = false;
    declaredEncoding.clear();
}

void Document::Impl::adopt(xmlDoc* parsed)
{
    release();
    doc.reset(parsed);
    registerDoc(doc.get(), &nodes);
    if (doc->encoding)
        xmlFree(const_cast<xmlChar*>(doc->encoding));
    doc->encoding =
        declaredEncoding.isEmpty() ? nullptr : xmlStrdup(detail::toXml(declaredEncoding));
}

// ---- Document -----------------------------------------------------------------------------

Document::Document()
{
    initEngine();
    d = std::make_unique<Impl>();
}

Document::~Document() = default;
Document::Document(Document&&) noexcept = default;
Document& Document::operator=(Document&&) noexcept = default;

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

    ErrorScope scope;
    // The characters are already decoded: "UTF-8" keeps a declared encoding from re-decoding.
    xmlDoc* parsed = detail::parseBytes(utf8.constData(), utf8.size(),
                                        d->url.isEmpty() ? nullptr : d->url.constData(), "UTF-8",
                                        detail::parseOptions(mode), nullptr);
    ParseError error;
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
    if (failed) {
        if (parsed)
            xmlFreeDoc(parsed);
        d->error = error;
        return false;
    }
    d->adopt(parsed);
    return true;
}

bool Document::load(const QString& path, ParseMode mode)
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
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        d->error.reason =
            QStringLiteral("The file \"%1\" cannot be read: %2").arg(path, file.errorString());
        return false;
    }
    file.close();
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

    ErrorScope scope;
    xmlDoc* parsed =
        detail::parseBytes(bytes.constData() + skip, bytes.size() - skip, d->url.constData(),
                           encoding, detail::parseOptions(mode), nullptr);
    if (!parsed) {
        d->error = toParseError(scope.firstError());
        return false;
    }
    d->adopt(parsed);
    return true;
}

const ParseError& Document::parseError() const
{
    return d->error;
}

void Document::setUrl(const QString& filePath)
{
    d->url = filePath.isEmpty()
        ? QByteArray()
        : QUrl::fromLocalFile(QFileInfo(filePath).absoluteFilePath()).toEncoded();
    xmlNodeSetBase(reinterpret_cast<xmlNode*>(d->doc.get()),
                   d->url.isEmpty() ? nullptr : detail::toXml(d->url));
}

bool Document::isEmpty() const
{
    return xmlDocGetRootElement(d->doc.get()) == nullptr;
}

QString Document::xml() const
{
    if (isEmpty())
        return QString();
    QByteArray out;
    if (d->hasDeclaration) {
        // Written by hand: the text is UTF-8 but the declaration keeps the document's own name.
        const xmlDoc* doc = d->doc.get();
        out = "<?xml version=\"";
        out += doc->version ? reinterpret_cast<const char*>(doc->version) : "1.0";
        out += '"';
        if (!d->declaredEncoding.isEmpty())
            out += " encoding=\"" + d->declaredEncoding + '"';
        if (doc->standalone == 0)
            out += " standalone=\"no\"";
        else if (doc->standalone == 1)
            out += " standalone=\"yes\"";
        out += "?>\n";
    }
    out += serialise(d->doc.get(), nullptr, "UTF-8", kSaveOptions | XML_SAVE_NO_DECL, true);
    return QString::fromUtf8(out);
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
    const QByteArray bytes =
        serialise(d->doc.get(), nullptr, encoding.constData(),
                  kSaveOptions | (d->hasDeclaration ? 0 : XML_SAVE_NO_DECL), false, &error);
    if (!error.isEmpty()) {
        result.ok = false;
        result.description = error;
        return result;
    }
    // Atomic: the former file stays as it was unless the whole new one is written. The flush
    // before commit matters: commit() misses a failure to write the last buffered bytes.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.flush()
        || !file.commit()) {
        result.ok = false;
        result.description = file.errorString();
        if (result.description.isEmpty())
            result.description = QStringLiteral("\"%1\" could not be written.").arg(path);
        file.cancelWriting();
    }
    return result;
}

Node Document::documentElement() const
{
    return Node(xmlDocGetRootElement(d->doc.get()));
}

// Characters XML 1.0 cannot hold (controls other than tab, LF, CR; U+FFFE, U+FFFF; lone
// surrogates) become U+FFFD, so that what is written can always be read back.
static QString xmlCharactersOnly(const QString& value)
{
    QString out = value;
    for (qsizetype i = 0; i < out.size(); ++i) {
        const char16_t c = out[i].unicode();
        const bool control = c < 0x20 && c != u'\t' && c != u'\n' && c != u'\r';
        if (QChar::isHighSurrogate(c) && i + 1 < out.size() && out[i + 1].isLowSurrogate()) {
            ++i;  // a pair: one character beyond the BMP
            continue;
        }
        if (control || c == 0xFFFE || c == 0xFFFF || QChar::isSurrogate(c))
            out[i] = QChar::ReplacementCharacter;
    }
    return out;
}

Node Document::createElement(const QString& name)
{
    const QByteArray utf8 = name.toUtf8();
    // No namespace: a prefixed name would be written without its declaration, and the file
    // could not be read again.
    if (utf8.isEmpty() || utf8.contains(':') || xmlValidateName(detail::toXml(utf8), 0) != 0)
        return Node();
    xmlNode* n = xmlNewDocNode(d->doc.get(), nullptr, detail::toXml(utf8), nullptr);
    if (!n)
        return Node();
    d->nodes.keep(n);
    return Node(n);
}

std::vector<Node> Document::selectNodes(const QString& xpath) const
{
    std::vector<Node> nodes;
    const QByteArray expr = xpath.toUtf8();
    if (expr.isEmpty())
        return nodes;
    ErrorScope scope;  // an invalid expression is simply no match
    Owned<xmlXPathContext> ctxt(xmlXPathNewContext(d->doc.get()));
    if (!ctxt)
        return nodes;
    ctxt->node = reinterpret_cast<xmlNode*>(d->doc.get());
    Owned<xmlXPathObject> result(xmlXPathEval(detail::toXml(expr), ctxt.get()));
    if (!result || result->type != XPATH_NODESET || !result->nodesetval)
        return nodes;
    const xmlNodeSet* set = result->nodesetval;
    nodes.reserve(size_t(set->nodeNr));
    for (int i = 0; i < set->nodeNr; ++i)
        if (set->nodeTab[i] && set->nodeTab[i]->type == XML_ELEMENT_NODE)
            nodes.push_back(Node(set->nodeTab[i]));
    return nodes;
}

QString Document::text() const
{
    Owned<xmlChar> content(xmlNodeGetContent(reinterpret_cast<xmlNode*>(d->doc.get())));
    return fromXml(content.get());
}

namespace {

// The folder that relative URIs resolve against when the stylesheet has no file of its own.
QByteArray currentFolderUrl()
{
    QByteArray url = QUrl::fromLocalFile(QDir::currentPath()).toEncoded();
    if (!url.endsWith('/'))
        url += '/';
    return url;
}

// "runtime error: file F line N element E" and the like: the place libxslt reports in front
// of its message.
struct Place {
    QString kind;
    QString file;
    int line = 0;
    QString element;
};

bool parsePlace(const QString& text, Place* place)
{
    static const QRegularExpression re(QStringLiteral(
        R"(^(runtime error|compilation error|error)(?:: (?:file (.+?)(?= line \d+| element |$))?)"
        R"((?: ?line (\d+))?(?: ?element (\S+))?)?$)"));
    const QRegularExpressionMatch m = re.match(text);
    if (!m.hasMatch())
        return false;
    place->kind = m.captured(1);
    place->file = m.captured(2).trimmed();
    place->line = m.captured(3).toInt();
    place->element = m.captured(4);
    return true;
}

QString displayFile(const QString& file)
{
    const QUrl url(file);
    return url.isLocalFile() ? QDir::toNativeSeparators(url.toLocalFile()) : file;
}

// One line per message: "line 5, element value-of: message" for the stylesheet itself, the
// file named in front for any other document, the message alone where the engine gives no
// place.
QString describe(const std::vector<Message>& messages, const QString& stylesheetUrl)
{
    QStringList lines;
    auto where = [&](const QString& file, int line, const QString& element) {
        QStringList parts;
        if (!file.isEmpty() && file != stylesheetUrl)
            parts << displayFile(file);
        if (line > 0)
            parts << QStringLiteral("line %1").arg(line);
        if (!element.isEmpty())
            parts << QStringLiteral("element %1").arg(element);
        return parts.join(QLatin1String(", "));
    };
    std::optional<Place> pending;
    auto flushPending = [&] {
        if (pending) {
            const QString w = where(pending->file, pending->line, pending->element);
            lines << (w.isEmpty() ? pending->kind : pending->kind + QLatin1String(": ") + w);
            pending.reset();
        }
    };
    for (const Message& m : messages) {
        Place place;
        if (m.xslt && parsePlace(m.text, &place)) {
            flushPending();
            pending = place;
            continue;
        }
        QString w;
        if (pending) {
            w = where(pending->file, pending->line, pending->element);
            pending.reset();
        } else if (!m.xslt) {
            w = where(m.file, m.line, m.element);
        }
        lines << (w.isEmpty() ? m.text : w + QLatin1String(": ") + m.text);
    }
    flushPending();
    return lines.join(QLatin1String("\r\n"));
}

bool isPlaceLine(const Message& m)
{
    Place place;
    return m.xslt && parsePlace(m.text, &place);
}

}  // namespace

namespace {

// The engine objects of one transformation. Members are freed in reverse order: the output
// and the context go before the stylesheet that they refer to.
struct TransformRun {
    Owned<xmlDoc> styleDoc;  // until the stylesheet owns it
    Owned<xsltStylesheet> style;
    Owned<xmlDoc> sourceCopy;
    Owned<xsltTransformContext> ctxt;
    Owned<xmlDoc> output;

    template <class T>
    static void give(Leftovers& to, Owned<T>& p)
    {
        if (p)
            to.add(std::shared_ptr<void>(p.release(),
                                         [](void* q) { detail::Free {}(static_cast<T*>(q)); }));
    }
    void giveTo(Leftovers& to)
    {
        give(to, styleDoc);
        give(to, style);
        give(to, sourceCopy);
        give(to, ctxt);
        give(to, output);
    }
};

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

// The choice xsltSaveResultTo makes: the first method along the import cascade, html for a
// result the engine turned into an HTML document.
OutputMethod outputMethod(xsltStylesheet* style, const xmlDoc* output)
{
    const xmlChar* method = nullptr;
    XSLT_GET_IMPORT_PTR(method, style, method)
    const auto is = [](const xmlChar* value, const char* name) {
        return xmlStrEqual(value, reinterpret_cast<const xmlChar*>(name));
    };
    if (output->type == XML_HTML_DOCUMENT_NODE || (method && is(method, "html")))
        return OutputMethod::Html;
    if (method && is(method, "text"))
        return OutputMethod::Text;
    if (method && !is(method, "xml") && !is(method, "xhtml"))
        return OutputMethod::Xml;  // a method of another namespace
    // XML whose root is the XHTML html element is XHTML to a browser.
    const xmlNode* root = xmlDocGetRootElement(output);
    if ((method && is(method, "xhtml"))
        || (root && is(root->name, "html") && root->ns
            && is(root->ns->href, "http://www.w3.org/1999/xhtml")))
        return OutputMethod::Xhtml;
    return OutputMethod::Xml;
}

TransformResult runTransform(xmlDoc* sourceDoc, xmlDoc* stylesheetDoc,
                             const TransformOptions& options, TransformRun& run)
{
    TransformResult result;
    if (!xmlDocGetRootElement(sourceDoc) || !xmlDocGetRootElement(stylesheetDoc)) {
        result.description = !xmlDocGetRootElement(sourceDoc)
            ? QStringLiteral("The document to transform is empty.")
            : QStringLiteral("The stylesheet is empty.");
        return result;
    }
    JobControl* const control = options.control;
    auto halted = [control] {
        return control && (control->stopRequested() || control->outOfMemory());
    };
    if (halted())
        return result;
    ErrorScope scope;

    // libxslt takes the stylesheet's tree over and rewrites it: it gets a copy.
    run.styleDoc.reset(xmlCopyDoc(stylesheetDoc, 1));
    if (!run.styleDoc) {
        result.description = QStringLiteral("out of memory");
        return result;
    }
    if (!run.styleDoc->URL)
        run.styleDoc->URL = xmlStrdup(detail::toXml(currentFolderUrl()));
    const QString styleUrl = fromXml(run.styleDoc->URL);
    run.style.reset(xsltParseStylesheetDoc(run.styleDoc.get()));
    if (!run.style) {
        result.description = describe(scope.messages(), styleUrl);
        if (result.description.isEmpty())
            result.description = QStringLiteral("The stylesheet is not a valid XSLT stylesheet.");
        return result;
    }
    run.styleDoc.release();  // owned by the stylesheet now
    const size_t compileMessages = scope.messages().size();

    xmlDoc* source = sourceDoc;
    auto newContext = [&](xmlDoc* doc) {
        Owned<xsltTransformContext> c(xsltNewTransformContext(run.style.get(), doc));
        if (c) {
            xsltSetCtxtSecurityPrefs(detail::securityPrefs(), c.get());
            xsltSetTransformErrorFunc(c.get(), &scope, detail::xsltTextHandler);
        }
        return c;
    };
    run.ctxt = newContext(source);
    // xsl:strip-space removes text nodes from the source in place; this document stays as is.
    if (run.ctxt && xsltNeedElemSpaceHandling(run.ctxt.get())) {
        run.ctxt.reset();
        run.sourceCopy.reset(xmlCopyDoc(source, 1));
        source = run.sourceCopy.get();
        if (source)
            run.ctxt = newContext(source);
    }
    if (!run.ctxt) {
        result.description = QStringLiteral("out of memory");
        return result;
    }
    if (halted())
        return result;
    scope.setTransform(run.ctxt.get());
    {
        Attached attached(control, run.ctxt.get());
        run.output.reset(xsltApplyStylesheetUser(run.style.get(), source, nullptr, nullptr, nullptr,
                                                 run.ctxt.get()));
    }
    scope.setTransform(nullptr);
    if (!run.sourceCopy)
        clearElementOrder(xmlDocGetRootElement(source));

    const std::vector<Message>& messages = scope.messages();
    bool failed = !run.output || run.ctxt->state != XSLT_STATE_OK || halted();
    for (size_t i = compileMessages; i < messages.size() && !failed; ++i)
        failed = messages[i].error || isPlaceLine(messages[i]);
    if (failed) {
        result.description = describe(messages, styleUrl);
        if (result.description.isEmpty())
            result.description = run.ctxt->state == XSLT_STATE_STOPPED
                ? QStringLiteral("The transformation was stopped.")
                : QStringLiteral("The transformation produced no result.");
        return result;
    }

    // No encoder: the text stays UTF-8 while the declaration names the output encoding.
    Owned<xmlOutputBuffer> buffer(xmlAllocOutputBuffer(nullptr));
    if (!options.outputEncoding.isEmpty()) {
        xmlFree(run.style->encoding);
        run.style->encoding =
            xmlStrdup(reinterpret_cast<const xmlChar*>(options.outputEncoding.constData()));
    }
    if (!buffer || xsltSaveResultTo(buffer.get(), run.output.get(), run.style.get()) < 0
        || halted()) {
        result.description = QStringLiteral("The result could not be serialised.");
        return result;
    }
    result.output =
        QString::fromUtf8(reinterpret_cast<const char*>(xmlOutputBufferGetContent(buffer.get())),
                          qsizetype(xmlOutputBufferGetSize(buffer.get())));
    result.method = outputMethod(run.style.get(), run.output.get());
    result.ok = true;
    return result;
}

}  // namespace

TransformResult Document::transformNode(const Document& stylesheet,
                                        const TransformOptions& options) const
{
    TransformRun run;
    TransformResult result = runTransform(d->doc.get(), stylesheet.d->doc.get(), options, run);
    JobControl* control = options.control;
    if (control && !result.ok) {
        // What the engine said after a stop or a refused allocation is a consequence only.
        if (control->outOfMemory()) {
            result.outOfMemory = true;
        } else if (control->stopRequested()) {
            result.stopped = true;
            result.description = QStringLiteral("The transformation was stopped.");
        }
    }
    if (options.keepLeftovers)
        run.giveTo(result.leftovers);
    return result;
}

_xmlDoc* Document::handle() const
{
    return d->doc.get();
}

// ---- Node ---------------------------------------------------------------------------------

QString Node::nodeName() const
{
    if (!m_node)
        return QString();
    switch (m_node->type) {
    case XML_ELEMENT_NODE:
    case XML_ATTRIBUTE_NODE:
        if (m_node->ns && m_node->ns->prefix)
            return fromXml(m_node->ns->prefix) + QLatin1Char(':') + fromXml(m_node->name);
        return fromXml(m_node->name);
    case XML_TEXT_NODE:
        return QStringLiteral("#text");
    case XML_CDATA_SECTION_NODE:
        return QStringLiteral("#cdata-section");
    case XML_COMMENT_NODE:
        return QStringLiteral("#comment");
    case XML_DOCUMENT_NODE:
    case XML_HTML_DOCUMENT_NODE:
        return QStringLiteral("#document");
    case XML_DOCUMENT_FRAG_NODE:
        return QStringLiteral("#document-fragment");
    default:  // processing instruction target, entity reference, doctype
        return fromXml(m_node->name);
    }
}

bool Node::isElement() const
{
    return m_node && m_node->type == XML_ELEMENT_NODE;
}

QString Node::text() const
{
    if (!m_node)
        return QString();
    Owned<xmlChar> content(xmlNodeGetContent(m_node));
    return fromXml(content.get());
}

void Node::setText(const QString& value)
{
    if (!m_node)
        return;
    const QByteArray utf8 = xmlCharactersOnly(value).toUtf8();
    switch (m_node->type) {
    case XML_ELEMENT_NODE:
    case XML_DOCUMENT_FRAG_NODE: {
        // xmlNodeSetContent would read "&..." as entity references and free the old
        // children that a caller may still hold: they are detached and kept instead.
        NodeStore* owner = storeOf(m_node);
        while (xmlNode* c = m_node->children) {
            xmlUnlinkNode(c);
            if (owner)
                owner->keep(c);
            else
                xmlFreeNode(c);
        }
        if (!utf8.isEmpty())
            link(m_node, xmlNewDocTextLen(m_node->doc, detail::toXml(utf8), int(utf8.size())),
                 nullptr);
        break;
    }
    case XML_TEXT_NODE:
    case XML_CDATA_SECTION_NODE:
    case XML_COMMENT_NODE:
    case XML_PI_NODE:
        xmlNodeSetContentLen(m_node, detail::toXml(utf8), int(utf8.size()));
        break;
    default:
        break;
    }
}

QString Node::xml() const
{
    if (!m_node)
        return QString();
    xmlNode* node = m_node;
    Owned<xmlDoc> scratch;
    // An element below another one may use namespaces declared further up; a copy on its own
    // carries those declarations, so the markup parses again.
    if (node->type == XML_ELEMENT_NODE
        && !(node->parent && node->parent->type == XML_DOCUMENT_NODE)) {
        scratch.reset(xmlNewDoc(BAD_CAST "1.0"));
        xmlNode* copy = scratch ? xmlDocCopyNode(node, scratch.get(), 1) : nullptr;
        if (!copy)
            return QString();
        xmlDocSetRootElement(scratch.get(), copy);
        node = copy;
    }
    return QString::fromUtf8(serialise(node->doc, node, "UTF-8", kSaveOptions, true));
}

qsizetype Node::childCount() const
{
    qsizetype n = 0;
    if (m_node && m_node->type != XML_ENTITY_REF_NODE)
        for (const xmlNode* c = m_node->children; c; c = c->next)
            ++n;
    return n;
}

Node Node::child(qsizetype index) const
{
    if (!m_node || index < 0 || m_node->type == XML_ENTITY_REF_NODE)
        return Node();
    xmlNode* c = m_node->children;
    for (; c && index > 0; --index)
        c = c->next;
    return Node(c);
}

std::vector<Node> Node::children() const
{
    std::vector<Node> list;
    if (m_node && m_node->type != XML_ENTITY_REF_NODE)
        for (xmlNode* c = m_node->children; c; c = c->next)
            list.push_back(Node(c));
    return list;
}

Node Node::insertBefore(Node newChild, Node refChild)
{
    xmlNode* parent = m_node;
    xmlNode* n = newChild.m_node;
    xmlNode* ref = refChild.m_node;
    if (!parent || !n || parent->type != XML_ELEMENT_NODE || !canBeChild(n) || n->doc != parent->doc
        || isAncestorOrSelf(n, parent) || (ref && ref->parent != parent) || ref == n)
        return Node();
    NodeStore* owner = storeOf(parent);
    xmlUnlinkNode(n);
    if (owner)
        owner->forget(n);
    link(parent, n, ref);
    if (n->type == XML_ELEMENT_NODE)
        xmlReconciliateNs(n->doc, n);
    return newChild;
}

Node Node::appendChild(Node newChild)
{
    return insertBefore(newChild, Node());
}

Node Node::removeChild(Node oldChild)
{
    xmlNode* n = oldChild.m_node;
    if (!m_node || !n || n->parent != m_node || n->type == XML_ATTRIBUTE_NODE)
        return Node();
    xmlUnlinkNode(n);
    if (NodeStore* owner = storeOf(n))
        owner->keep(n);
    return oldChild;
}

}  // namespace xml
