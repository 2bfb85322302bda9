#include "core/xml/OutputFolder_p.h"

#include "core/xml/EntityLoader_p.h"

#include <QDir>
#include <QFileInfo>
#include <QUrl>

namespace xml::detail {

namespace {

thread_local OutputFolderScope* t_folder = nullptr;

bool insideOrAt(const QString& path, const QString& folder)
{
    return path == folder || path.startsWith(folder.endsWith(u'/') ? folder : folder + u'/');
}

// The path a write names, made absolute and clean; where it already exists, or where the
// nearest folder above it exists, symbolic links are followed: a link inside the folder that
// leads out of it is outside.
QString realPlace(const QString& given, const QString& folder, bool* escapes)
{
    QString path = given;
    if (path.startsWith(QLatin1String("file:")))
        path = QUrl(path).toLocalFile();
    if (QFileInfo(path).isRelative())
        path = folder + u'/' + path;
    path = QDir::cleanPath(path);
    *escapes = !insideOrAt(path, folder);
    if (*escapes)
        return path;
    // The folder is canonical: reaching it, or an entry of its own that is no link, needs no
    // look-up of every level of the path (a system call each, for each written file).
    for (QString at = path; insideOrAt(at, folder) && at != folder; at = QFileInfo(at).path()) {
        const QFileInfo info(at);
        if (info.exists() || info.isSymLink()) {
            if (info.isSymLink() || info.path() != folder) {
                const QString real = info.canonicalFilePath();
                *escapes = real.isEmpty() || !insideOrAt(real, folder);
            }
            break;
        }
    }
    return path;
}

int check(xsltTransformContextPtr ctxt, const char* value, bool recordFile) noexcept
{
    OutputFolderScope* scope = t_folder;
    if (!scope || !value)
        return 0;
    int allowed = 0;
    try {
        const QString given = QString::fromUtf8(value);
        // The engine asks for the run's own output too, which it does not write: where the
        // caller checks it when writing, looking its name up here (in a folder other documents
        // are writing into) only waits for their writes.
        if (recordFile && scope->callerChecksOutput() && given == scope->outputFile())
            return 1;
        bool escapes = true;
        const QString path = realPlace(given, scope->folder(), &escapes);
        if (escapes) {
            if (ErrorScope* errors = ErrorScope::current()) {
                Message m;
                m.text = QStringLiteral("refused to write \"%1\": files may be written only into "
                                        "the output folder %2")
                             .arg(QDir::toNativeSeparators(given),
                                  QDir::toNativeSeparators(scope->folder()));
                placeAtInstruction(ctxt, &m);
                errors->add(std::move(m));
            }
            return 0;
        }
        if (recordFile && scope->claim && !scope->claim(path)) {
            if (ErrorScope* errors = ErrorScope::current()) {
                Message m;
                m.text = QStringLiteral("refused to write \"%1\": another document of this run "
                                        "wrote that file")
                             .arg(QDir::toNativeSeparators(given));
                placeAtInstruction(ctxt, &m);
                errors->add(std::move(m));
            }
            return 0;
        }
        allowed = 1;
        // The folders a file goes into are made here, before the engine looks for them: it
        // makes a missing one itself only after this check, and of two documents of a run
        // doing that at the same moment the second one's mkdir fails. The output folder
        // itself exists (it was resolved).
        if (recordFile && QFileInfo(path).path() != scope->folder())
            QDir().mkpath(QFileInfo(path).path());
        if (recordFile && path != scope->outputFile()) {
            const QString relative = QDir(scope->folder()).relativeFilePath(path);
            scope->noteWritten(relative);
        }
    } catch (...) {
        return 0;
    }
    return allowed;
}

}  // namespace

OutputFolderScope::OutputFolderScope(const QString& folder, const QString& outputFile,
                                     bool canonical)
    : m_folder(canonical ? folder : QFileInfo(folder).canonicalFilePath()),
      m_outputFile(m_folder + u'/' + QFileInfo(outputFile).fileName()),
      m_callerChecksOutput(canonical),
      m_outer(t_folder)
{
    t_folder = this;
}

QStringList OutputFolderScope::written() const
{
    QStringList files;
    const QDir folder(m_folder);
    for (const QString& relative : m_written)
        if (QFileInfo(folder.filePath(relative)).isFile())
            files << relative;
    return files;
}

OutputFolderScope* OutputFolderScope::current()
{
    return t_folder;
}

OutputFolderScope::~OutputFolderScope()
{
    t_folder = m_outer;
}

int writeInsideFolder(xsltSecurityPrefsPtr, xsltTransformContextPtr ctxt, const char* path) noexcept
{
    return check(ctxt, path, true);
}

int createInsideFolder(xsltSecurityPrefsPtr, xsltTransformContextPtr ctxt, const char* path) noexcept
{
    return check(ctxt, path, false);
}

xsltSecurityPrefsPtr newOutputFolderPrefs()
{
    xsltSecurityPrefsPtr prefs = xsltNewSecurityPrefs();
    if (!prefs)
        return nullptr;
    xsltSetSecurityPrefs(prefs, XSLT_SECPREF_WRITE_FILE, writeInsideFolder);
    xsltSetSecurityPrefs(prefs, XSLT_SECPREF_CREATE_DIRECTORY, createInsideFolder);
    xsltSetSecurityPrefs(prefs, XSLT_SECPREF_READ_NETWORK, readNetwork);
    xsltSetSecurityPrefs(prefs, XSLT_SECPREF_WRITE_NETWORK, xsltSecurityForbid);
    return prefs;
}

}  // namespace xml::detail
