#include "core/xml/EntityLoader_p.h"

#include "core/xml/XmlDocument.h"
#include "core/xml/XmlEngine_p.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUrl>

#include <libxml/catalog.h>
#include <libxml/hash.h>
#include <libxml/parserInternals.h>

#include <algorithm>
#include <cstring>
#include <mutex>

namespace xml {

namespace {

std::mutex g_trustedMutex;
QStringList g_trusted;  // canonical, without a trailing separator

}  // namespace

void setTrustedFolders(const QStringList& folders)
{
    QStringList canonical;
    for (const QString& f : folders) {
        const QString c = QFileInfo(f).canonicalFilePath();
        if (!c.isEmpty() && QFileInfo(c).isDir())
            canonical << c;
    }
    std::lock_guard lock(g_trustedMutex);
    g_trusted = canonical;
}

QStringList trustedFolders()
{
    std::lock_guard lock(g_trustedMutex);
    return g_trusted;
}

QString installedCopy(const QString& uri)
{
    return detail::catalogFile(uri);
}

QString readableFile(const QString& given, QString* refusal)
{
    const QUrl url(given);
    if (url.scheme().size() <= 1)  // a path (or a Windows drive letter)
        return given;
    if (url.isLocalFile())
        return url.toLocalFile();
    const QString installed = installedCopy(given);
    if (installed.isEmpty() && refusal)
        *refusal = QStringLiteral("the network is never used, and the system catalog maps this "
                                  "URI to no installed file");
    return installed;
}

namespace detail {

namespace {

thread_local const ReachScope* t_reach = nullptr;
// Sub-catalogs load on the first look-up that needs them: one look-up at a time.
std::mutex g_catalogMutex;

bool inside(const QString& path, const QString& folder)
{
    if (folder.isEmpty())
        return false;
    if (folder == QLatin1String("/"))
        return path.startsWith(u'/');
    return path.startsWith(folder + u'/');
}

QString localPathOf(const QString& uri)
{
    const QUrl url(uri);
    if (url.scheme().compare(QLatin1String("file"), Qt::CaseInsensitive) == 0)
        return url.toLocalFile();
    if (url.scheme().size() > 1)
        return QString();
    if (QFileInfo::exists(uri))
        return uri;
    return QUrl::fromPercentEncoding(uri.toUtf8());
}

// A catalog's rewrite rules join strings: an identifier that climbs out with ".." after the
// rewritten prefix would reach any file. Such a name is never looked up.
bool climbs(const QString& uri)
{
    const QString plain = QUrl::fromPercentEncoding(uri.toUtf8());
    for (const QString& part : plain.split(QRegularExpression(QStringLiteral("[/\\\\]"))))
        if (part == QLatin1String(".."))
            return true;
    return false;
}

QString fromCatalog(xmlChar* resolved)
{
    if (!resolved)
        return QString();
    const QString r = fromXml(resolved);
    xmlFree(resolved);
    if (isRemote(r))
        return QString();
    return localPathOf(r);
}

QString catalogEntity(const char* url, const char* id)
{
    if (url && climbs(QString::fromUtf8(url)))
        url = nullptr;
    if (!url && !id)
        return QString();
    // A sub-catalog loads on the first look-up that needs it: what its parse says is not the
    // document's.
    ErrorScope quiet;
    std::lock_guard lock(g_catalogMutex);
    QString found = fromCatalog(xmlCatalogResolve(reinterpret_cast<const xmlChar*>(id),
                                                  reinterpret_cast<const xmlChar*>(url)));
    if (found.isEmpty() && url)
        found = fromCatalog(xmlCatalogResolveURI(reinterpret_cast<const xmlChar*>(url)));
    return found;
}

struct EntityByUrl {
    QString path;  // the local file asked for
    const char* url;
    QString name;
    QString written;  // the system identifier as the document writes it
};

void matchEntity(void* payload, void* data, const xmlChar*) noexcept
{
    auto* want = static_cast<EntityByUrl*>(data);
    const auto* e = static_cast<const xmlEntity*>(payload);
    if (!want->name.isEmpty() || !e || !(e->URI || e->SystemID))
        return;
    const QString uri = fromXml(e->URI ? e->URI : e->SystemID);
    const bool same = (e->URI && std::strcmp(reinterpret_cast<const char*>(e->URI), want->url) == 0)
        || (!want->path.isEmpty() && localPathOf(uri) == want->path);
    if (!same)
        return;
    want->name = (e->etype == XML_EXTERNAL_PARAMETER_ENTITY ? QStringLiteral("%")
                                                              : QStringLiteral("&"))
        + fromXml(e->name) + u';';
    want->written = fromXml(e->SystemID);
}

// How the entity is called in the document ("&chap1;", "%ents;", the external DTD) and its
// system identifier as written there.
std::pair<QString, QString> entityName(const char* url, xmlParserCtxt* ctxt)
{
    xmlDoc* doc = ctxt ? ctxt->myDoc : nullptr;
    if (!doc && parsingNow())
        doc = parsingNow()->myDoc;
    const QString given = QString::fromUtf8(url ? url : "");
    if (url && doc) {
        EntityByUrl want {isRemote(given) ? QString() : localPathOf(given), url, {}, {}};
        for (xmlDtd* dtd : {doc->intSubset, doc->extSubset}) {
            if (!dtd)
                continue;
            if (dtd->entities)
                xmlHashScan(static_cast<xmlHashTablePtr>(dtd->entities), matchEntity, &want);
            if (dtd->pentities)
                xmlHashScan(static_cast<xmlHashTablePtr>(dtd->pentities), matchEntity, &want);
        }
        if (!want.name.isEmpty())
            return {want.name, want.written};
        if (doc->intSubset && doc->intSubset->SystemID) {
            const QString written = fromXml(doc->intSubset->SystemID);
            if (given.endsWith(written) || localPathOf(given) == localPathOf(written))
                return {QStringLiteral("the external DTD"), written};
        }
    }
    return {QStringLiteral("an external entity"), QString()};
}

}  // namespace

ReachScope::ReachScope(Reach reach, const QByteArray& url)
    : m_reach(reach), m_url(url), m_outer(t_reach)
{
    t_reach = this;
}

ReachScope::~ReachScope()
{
    t_reach = m_outer;
}

const ReachScope* ReachScope::current()
{
    return t_reach;
}

bool isRemote(const QString& uri)
{
    const QUrl url(uri);
    const QString scheme = url.scheme();
    return scheme.size() > 1 && scheme.compare(QLatin1String("file"), Qt::CaseInsensitive) != 0;
}

QString canonicalFolderOf(const QString& path)
{
    const QFileInfo info(path);
    return QFileInfo(info.absolutePath()).canonicalFilePath();
}

bool inTrustedFolder(const QString& canonicalPath)
{
    std::lock_guard lock(g_trustedMutex);
    for (const QString& f : g_trusted)
        if (inside(canonicalPath, f))
            return true;
    return false;
}

QString trustHint(const QString& folder)
{
    return QStringLiteral("to allow it, add %1 to the trusted folders (--allow-folder %1 on "
                          "the command line)")
        .arg(QDir::toNativeSeparators(folder));
}

QString catalogFile(const QString& uri)
{
    const QByteArray u = uri.toUtf8();
    if (climbs(uri))
        return QString();
    ErrorScope quiet;  // as in catalogEntity
    std::lock_guard lock(g_catalogMutex);
    QString found = fromCatalog(xmlCatalogResolveURI(reinterpret_cast<const xmlChar*>(u.constData())));
    if (found.isEmpty())
        found = fromCatalog(xmlCatalogResolveSystem(reinterpret_cast<const xmlChar*>(u.constData())));
    return found;
}

int readNetwork(xsltSecurityPrefsPtr, xsltTransformContextPtr, const char* value) noexcept
{
    try {
        return value && !catalogFile(QString::fromUtf8(value)).isEmpty() ? 1 : 0;
    } catch (...) {
        return 0;
    }
}

xmlParserInputPtr loadExternalEntity(const char* url, const char* id, xmlParserCtxtPtr ctxt)
{
    const ReachScope* scope = t_reach;
    // A text parsed from our own UTF-8 ignores its declared encoding; an entity file read here
    // is in the encoding its text declaration names (and without this the engine takes every
    // text declaration for one that names none).
    if (ctxt)
        ctxt->options &= ~XML_PARSE_IGNORE_ENC;
    const QString given = QString::fromUtf8(url ? url : (id ? id : ""));
    // A refusal is a warning: the run goes on where the document allows (an entity that only
    // a refused DTD declares fails as undeclared).
    auto refuse = [&](const QString& why, bool error = false) {
        const auto [name, written] = entityName(url, ctxt);
        Message m;
        m.text = QStringLiteral("failed to load external entity \"%1\" (%2): %3")
                     .arg(written.isEmpty() ? given : written, name, why);
        m.error = error;
        addAtParser(ctxt, std::move(m));
        return nullptr;
    };
    // A missing entity in the content would drop its text without a word; a missing DTD
    // leaves the document to stand on its own, as it does wherever the DTD is not shipped.
    const bool inContent = ctxt && ctxt->inSubset == 0;
    if (!scope || scope->reach() == Reach::None) {
        // An external DTD (an XHTML page's DOCTYPE, say) is skipped without a word: the text
        // parses on its own, and an entity it would have declared fails as undeclared.
        if (ctxt && ctxt->inSubset == 2)
            return nullptr;
        Message m;
        m.text = QStringLiteral("failed to load external entity \"%1\": external entities and "
                                "DTDs are not loaded here")
                     .arg(given);
        addAtParser(ctxt, std::move(m));
        return nullptr;
    }

    // Installed DTDs and entity sets, whoever's document names them: what the catalog maps,
    // and the files beside them that they pull in.
    auto loadInstalled = [&](const QString& file) -> xmlParserInputPtr {
        const QString folder = canonicalFolderOf(file);
        if (!folder.isEmpty() && !scope->installed.contains(folder))
            scope->installed << folder;
        const QByteArray local = QFile::encodeName(file);
        if (xmlParserInputPtr in = xmlNewInputFromFile(ctxt, local.constData()))
            return in;
        return refuse(QStringLiteral("the catalog maps it to %1, which cannot be read")
                          .arg(QDir::toNativeSeparators(file)));
    };
    QString path = url ? localPathOf(QString::fromUtf8(url)) : QString();
    const bool localFile = !path.isEmpty() && !isRemote(given) && QFileInfo(path).isFile();
    // The catalog first for a name that is no file here, as the engine's own loader does.
    if (!localFile) {
        const QString mapped = catalogEntity(url, id);
        if (!mapped.isEmpty())
            return loadInstalled(mapped);
    }
    if (isRemote(given) || (url && isRemote(QString::fromUtf8(url))))
        return refuse(QStringLiteral("the network is never used, and the system catalog maps "
                                     "it to no installed file"));
    if (path.isEmpty())
        return refuse(QStringLiteral("it names no file"), inContent);
    const QFileInfo info(path);
    if (!info.isFile())
        return refuse(QStringLiteral("no such file %1").arg(QDir::toNativeSeparators(path)),
                      inContent);
    const QString canonical = info.canonicalFilePath();
    if (scope->reach() == Reach::OwnFolder) {
        const QString own = scope->url().isEmpty()
            ? QString()
            : canonicalFolderOf(QUrl::fromEncoded(scope->url()).toLocalFile());
        const bool besideInstalled =
            std::any_of(scope->installed.cbegin(), scope->installed.cend(),
                        [&](const QString& f) { return inside(canonical, f); });
        if (!inside(canonical, own) && !besideInstalled && !inTrustedFolder(canonical)) {
            const QString mapped = catalogEntity(url, id);
            if (!mapped.isEmpty())
                return loadInstalled(mapped);
            const QString why = own.isEmpty()
                ? QStringLiteral("the document has no folder of its own (save it first)")
                : QStringLiteral("%1 lies outside the document's folder %2")
                      .arg(QDir::toNativeSeparators(canonical), QDir::toNativeSeparators(own));
            return refuse(why + QStringLiteral("; ") + trustHint(canonicalFolderOf(canonical)));
        }
    }
    const QByteArray local = QFile::encodeName(info.absoluteFilePath());
    xmlParserInputPtr in = xmlNewInputFromFile(ctxt, local.constData());
    if (!in)
        return refuse(QStringLiteral("%1 cannot be read").arg(QDir::toNativeSeparators(path)),
                      inContent);
    return in;
}

}  // namespace detail
}  // namespace xml
