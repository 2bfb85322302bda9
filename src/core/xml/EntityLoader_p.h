// Where the external DTDs and entities of a parse may come from, and the loader that keeps
// to it. libxml2 asks one process-wide loader; the rule of the parse running on the calling
// thread decides.
#pragma once

#include "core/xml/XmlDocument.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <libxml/parser.h>
#include <libxslt/security.h>

namespace xml::detail {

enum class Reach {
    // Nothing external: the texts opened into a pane and saved from it.
    None,
    // Any local file: a stylesheet module, the user's own code.
    AnyLocal,
    // The document's own folder tree, installed files the catalog maps, the trusted folders:
    // a document to transform, often received from someone else.
    OwnFolder,
};

inline Reach reachOf(ParseMode mode)
{
    switch (mode) {
    case ParseMode::RoundTrip:
        return Reach::None;
    case ParseMode::Stylesheet:
        return Reach::AnyLocal;
    case ParseMode::Transform:
    case ParseMode::Query:
        break;
    }
    return Reach::OwnFolder;
}

// The rule for every parse this thread starts while alive; scopes nest.
class ReachScope {
public:
    // url: the document's file URL, percent-encoded; empty when it has none.
    ReachScope(Reach reach, const QByteArray& url);
    ~ReachScope();
    ReachScope(const ReachScope&) = delete;
    ReachScope& operator=(const ReachScope&) = delete;

    static const ReachScope* current();
    Reach reach() const { return m_reach; }
    const QByteArray& url() const { return m_url; }
    // Folders of the installed files the catalog gave this parse: what they pull in from
    // beside them is installed too.
    mutable QStringList installed;

private:
    Reach m_reach;
    QByteArray m_url;
    const ReachScope* m_outer;
};

// The external entity loader's work; called inside the guard at the engine's edge.
xmlParserInputPtr loadExternalEntity(const char* url, const char* id, xmlParserCtxtPtr ctxt);

// What the system catalog maps uri to, as a local path; empty when it maps it to nothing
// local. Thread-safe.
QString catalogFile(const QString& uri);

// libxslt's check before a read from the network: only what the catalog maps to an installed
// file (DocBook imported by its URI), which the document loader then reads locally.
int readNetwork(xsltSecurityPrefsPtr sec, xsltTransformContextPtr ctxt, const char* value) noexcept;

// Whether a local path is a network location after all (a scheme other than file).
bool isRemote(const QString& uri);

// The folder a file lies in when canonical (symbolic links resolved); empty for none.
QString canonicalFolderOf(const QString& path);

// Whether the canonical path lies inside one of the trusted folders.
bool inTrustedFolder(const QString& canonicalPath);

// The hint every refusal ends with.
QString trustHint(const QString& folder);

}  // namespace xml::detail
