// XML document facade over libxml2/libxslt.
//
// The rest of the program sees documents, nodes, parse errors and transformations through this
// header only; no libxml2 header leaks out of core/xml. Strings cross the boundary as QString.
#pragma once

#include "core/xml/EngineJob.h"
#include "core/xml/TransformResult.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

struct _xmlDoc;
struct _xmlNode;

namespace xml {

// Call once before any other use (idempotent, thread-safe). Installs the engine settings:
// the counting allocator (before anything of the engine allocates), deny-all external entity
// loader, our document loader for document()/import/include, libxslt security preferences,
// EXSLT and msxsl:node-set, the CP932 aliases of Shift_JIS.
void initEngine();
// The same for a process that makes one run and ends (the command line): the engine's blocks
// carry no header, and every one of them is counted by the size the system's allocator gave
// it. Where that size cannot be asked for, it is initEngine. Either call must come first.
void initEngineForOneRun();

// Folders whose files the documents to transform may pull in as external DTDs and entities,
// beside their own folder tree and what the system catalog maps (a project's root whose DTDs
// live beside the documents' folder). Process-wide; folders that do not exist are left out.
void setTrustedFolders(const QStringList& folders);
QStringList trustedFolders();

// The installed file the system catalog maps a URI (or public identifier) to; empty when it
// maps it to no local file. The network itself is never used.
QString installedCopy(const QString& uri);

// A file to read for what the user named on a command line: a path, a file: URL, or the
// installed copy the catalog maps a URI to. Empty, with *refusal saying why, for a URI the
// catalog does not map (the network is never used).
QString readableFile(const QString& given, QString* refusal);

// How a text is parsed.
enum class ParseMode {
    // Open/save round trips and the property list: entity references and the DOCTYPE survive.
    RoundTrip,
    // Texts that are about to be transformed: internal entities expanded, default attributes.
    Transform,
    // As Transform, the same tree, and every node knows its true line (an element the line of
    // its start tag), also beyond 65,535: see Document::lineOf.
    Query,
    // As Transform, for a stylesheet module: its external DTD and entities may come from any
    // local file (the user's own code), where a document to transform reaches only its own
    // folder tree, installed files the catalog maps and the trusted folders.
    Stylesheet,
};

// The record of the first error of a failed parse. line/linepos are 1-based; 0 when unknown.
struct ParseError {
    QString reason;
    qsizetype line = 0;
    qsizetype linepos = 0;
};

class Document;

// A non-owning handle to a node of a Document. Valid while that document is alive and has not
// been replaced (Document::loadXML/load replace the whole tree). A null Node is allowed
// everywhere and behaves as "nothing": empty name/text, no children.
class Node {
public:
    Node() = default;
    bool isNull() const { return m_node == nullptr; }
    explicit operator bool() const { return m_node != nullptr; }

    // DOM node name: element name (with prefix), "#text", "#comment", "#cdata-section",
    // the target for a processing instruction.
    QString nodeName() const;
    bool isElement() const;

    // Get: concatenated text content. Set: the node's children become one text node.
    QString text() const;
    void setText(const QString& value);

    // Markup of this node that loadXML accepts again; text content escaped (a CR in text
    // stays a CR), namespaces declared further up carried along.
    QString xml() const;

    // Live child list (all node kinds), in document order.
    qsizetype childCount() const;
    Node child(qsizetype index) const;  // null when out of range
    std::vector<Node> children() const;

    // Insert with no reference node appends; a node already in the tree moves. Returns the
    // inserted node, or a null Node when refused: another document's node, a node that
    // would end up inside itself, a reference that is not a child, a parent that is no element.
    Node insertBefore(Node newChild, Node refChild);
    Node appendChild(Node newChild);
    // Detaches the child and returns it (it stays owned by the document).
    Node removeChild(Node oldChild);

    bool operator==(const Node& o) const { return m_node == o.m_node; }
    bool operator!=(const Node& o) const { return m_node != o.m_node; }

    _xmlNode* handle() const { return m_node; }

private:
    friend class Document;
    explicit Node(_xmlNode* n) : m_node(n) { }
    _xmlNode* m_node = nullptr;
};

// Outcome of Document::save.
struct SaveResult {
    bool ok = true;
    QString description;  // why it failed; empty on success
};

class Document {
public:
    Document();
    ~Document();
    Document(Document&&) noexcept;
    Document& operator=(Document&&) noexcept;
    Document(const Document&) = delete;
    Document& operator=(const Document&) = delete;

    // Parses text as a whole document; true only for a well-formed document with one root.
    // On false, parseError() describes the first error and the document is empty.
    // An encoding declaration inside the text does not re-decode it, but it is kept for xml()
    // and save().
    bool loadXML(const QString& text, ParseMode mode = ParseMode::RoundTrip);
    // Same, from UTF-8 bytes (the fast path for big pane texts).
    bool loadXMLUtf8(const QByteArray& utf8, ParseMode mode = ParseMode::RoundTrip);
    // Reads and parses a file, honouring BOM and declaration. Missing or bad file: false.
    bool load(const QString& path, ParseMode mode = ParseMode::RoundTrip);
    // Reads a file as load() does and gives *text as xmlUtf8() would then, without ever
    // holding the whole tree: what the parse has completed is written and freed as it goes.
    // The document stays empty; parseError() and parseNotes() say what load() would.
    bool loadText(const QString& path, QByteArray* text);

    const ParseError& parseError() const;
    // What the parser said during the last loadXML or load, in order: every warning and
    // every error it went on after, up to and with the error that stopped it.
    const EngineMessages& parseNotes() const;

    // The file this document stands for: the base against which document(), xsl:import and
    // xsl:include resolve relative URIs when it is used as a stylesheet. load() sets it; a
    // document without one resolves against the current directory. Kept across loadXML.
    void setUrl(const QString& filePath);

    bool isEmpty() const;  // no document / no root

    // Markup of the whole document (declaration, when the document has one, included, with
    // the encoding name it gave); LF line breaks between top-level nodes, as the engine writes.
    QString xml() const;
    // The same as UTF-8.
    QByteArray xmlUtf8() const;
    // The same with every element that holds elements only laid out one child a line,
    // indented; the white space it held between them is dropped for good.
    QString indentedXml();

    // Writes the document atomically in the encoding its declaration names (UTF-8 when none);
    // characters that encoding cannot hold become character references.
    SaveResult save(const QString& path) const;

    Node documentElement() const;
    // A new element in no namespace, not yet in the tree.
    Node createElement(const QString& name);

    // Elements matched by an XPath expression, in document order; a fixed list.
    std::vector<Node> selectNodes(const QString& xpath) const;

    // Concatenated text content of the whole document.
    QString text() const;

    // Applies stylesheet (a parsed XSLT document) to this document.
    TransformResult transformNode(const Document& stylesheet,
                                  const TransformOptions& options = {}) const;

    _xmlDoc* handle() const;

    // The 1-based line of one of this document's nodes: an element's start tag, an
    // attribute's element; true also beyond 65,535 when parsed with ParseMode::Query.
    qsizetype lineOf(const _xmlNode* node) const;
    // Memory the document holds beside the engine's (what lineOf needs).
    qsizetype sideTableBytes() const;

private:
    QByteArray xmlWith(int saveOptions) const;
    bool loadFile(const QString& path, ParseMode mode, QByteArray* text);
    struct Impl;
    std::unique_ptr<Impl> d;
};

}  // namespace xml
