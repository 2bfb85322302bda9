#include "core/xml/XmlDocument.h"

#include "core/recovery/SafeWrite.h"
#include "core/xml/XmlDocument_p.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QUrl>

#include <cctype>
#include <cerrno>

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

}  // namespace

namespace detail {

QByteArray serialise(xmlDoc* doc, xmlNode* node, const char* encoding, int options,
                     bool keepCarriageReturns, QString* error)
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

}  // namespace detail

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
    // Converting from a named encoding limits a text node to 10 MB; a text that is only
    // transformed, never written back, is parsed as the bytes it is and loses nothing by the
    // engine forgetting the declared name (kept above anyway).
    const bool transformOnly = mode != ParseMode::RoundTrip;
    detail::LineTable lines;
    xmlDoc* parsed = detail::parseBytes(
        utf8.constData(), utf8.size(), d->url.isEmpty() ? nullptr : d->url.constData(),
        transformOnly ? nullptr : "UTF-8",
        detail::parseOptions(mode) | (transformOnly ? XML_PARSE_IGNORE_ENC : 0), nullptr,
        mode == ParseMode::Query ? &lines : nullptr);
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
    d->lines = std::move(lines);
    // Placing one scans the text up to its line: a text that warns on every element gives
    // its first ones only.
    constexpr std::size_t kKeptWarnings = 100;
    for (const Message& m : scope.messages()) {
        if (d->warnings.size() == kKeptWarnings)
            break;
        if (!m.error && !m.xslt)
            d->warnings.push_back({m.text, m.line, utf16Column(utf8, m.line, m.column)});
    }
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
    detail::LineTable lines;
    xmlDoc* parsed = detail::parseBytes(bytes.constData() + skip, bytes.size() - skip,
                                        d->url.constData(), encoding, detail::parseOptions(mode),
                                        nullptr, mode == ParseMode::Query ? &lines : nullptr);
    if (!parsed) {
        d->error = toParseError(scope.firstError());
        return false;
    }
    d->adopt(parsed);
    d->lines = std::move(lines);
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

const std::vector<ParseError>& Document::parseWarnings() const
{
    return d->warnings;
}

void Document::setUrl(const QString& filePath)
{
    d->url = filePath.isEmpty()
        ? QByteArray()
        : QUrl::fromLocalFile(QFileInfo(filePath).absoluteFilePath()).toEncoded();
    xmlNodeSetBase(reinterpret_cast<xmlNode*>(d->doc.get()),
                   d->url.isEmpty() ? nullptr : detail::toXml(d->url));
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
    const recovery::WriteResult written = recovery::safeWrite(path, bytes);
    if (!written.ok) {
        result.ok = false;
        result.description = written.description;
    }
    return result;
}

}  // namespace xml
