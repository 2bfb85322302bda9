#include "core/files/PathHelpers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#ifndef _WIN32
#include <cerrno>
#include <sys/stat.h>
#endif

namespace files {

namespace {

bool isFolderEnd(QChar c)
{
#ifdef _WIN32
    return c == u'\\' || c == u':';
#else
    return c == u'/';
#endif
}

#ifndef _WIN32
// The name the file system holds for the last component of `partial`, or "" when there is no
// such entry. Names are exact here, so a found entry is named as asked; lstat so that a
// dangling symbolic link still counts as an entry.
QString onDiskName(const QString& partial, const QString& component)
{
    if (component.isEmpty())
        return QString();
    struct stat st;
    if (::lstat(QFile::encodeName(partial).constData(), &st) != 0)
        return QString();
    return component;
}
#else
QString onDiskName(const QString& partial, const QString& component)
{
    if (component.isEmpty())
        return QString();
    const QFileInfo info(partial);
    if (!info.exists())
        return QString();
    // A name filter without wildcards matches the entry case-insensitively and lists it as stored.
    const QStringList found = info.dir().entryList(QStringList {component},
                                                   QDir::AllEntries | QDir::Hidden | QDir::System);
    return found.isEmpty() ? component : found.first();
}
#endif

}  // namespace

QChar pathSeparator()
{
#ifdef _WIN32
    return u'\\';
#else
    return u'/';
#endif
}

QString FilterToNulls(QStringView filter)
{
    QString out;
    out.reserve(filter.size() + 1);
    for (QChar c : filter)
        out.append(c == u'|' ? QChar(0) : c);
    out.append(QChar(0));
    return out;
}

QString DirectoryOf(QStringView path)
{
    qsizetype p = path.size();
    while (p > 0 && !isFolderEnd(path[p - 1]))
        --p;
    QStringView folder = path.first(p);
#ifdef _WIN32
    if (folder.endsWith(u'\\'))
        folder.chop(1);
#else
    // The folder of "/a.xml" is the root: dropping its only "/" would turn it into "" (no folder),
    // which a caller would read as the current folder.
    if (folder.endsWith(u'/') && folder.size() > 1)
        folder.chop(1);
#endif
    return folder.toString();
}

QString TakeUntil(QStringView text, qsizetype& start, QChar delimiter)
{
    if (start < 1)
        start = 1;
    if (start > text.size())
        return QString();
    const QStringView rest = text.sliced(start - 1);
    const qsizetype at = rest.indexOf(delimiter);
    return (at < 0 ? rest : rest.first(at)).toString();
}

QString ToLongPathName(const QString& path)
{
    if (path.contains(QChar(0)))
        return QString();  // no file system call can take it
    const QChar sep = pathSeparator();

    QStringList components;
    qsizetype pos = 1;
    do {
        qsizetype from = pos;
        const QString component = TakeUntil(path, from, sep);
        components.append(component);
        pos = from + component.size() + 1;
    } while (pos <= path.size());

    QString partial = components.first();
    QString result = components.first();
    for (qsizetype i = 1; i < components.size(); ++i) {
        partial += sep + components[i];
        const QString name = onDiskName(partial, components[i]);
        if (!name.isEmpty())
            result += sep + name;
    }
    return result;
}

QStringList filterPairs(QStringView filter)
{
    QStringList out;
    if (filter.isEmpty())
        return out;
    const QList<QStringView> parts = filter.split(u'|');
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        // The dialog splits a pattern list at spaces; the stored form separates patterns by ";".
        QString patterns = parts[i + 1].toString();
        patterns.replace(u';', u' ');
        out.append(parts[i].toString() + QStringLiteral(" (") + patterns + u')');
    }
    return out;
}

Existence fileExists(const QString& path)
{
    if (path.isEmpty())
        return Existence::Absent;
    if (path.contains(QChar(0)))
        return Existence::Unknown;
#ifdef _WIN32
    const QFileInfo info(path);
    return info.exists() && !info.isDir() ? Existence::Exists : Existence::Absent;
#else
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) == 0)
        return S_ISDIR(st.st_mode) ? Existence::Absent : Existence::Exists;
    // Only these two say that nothing is there; EACCES, ELOOP, ENAMETOOLONG, EIO ... say that we
    // could not look, and the caller must not take that for "absent" and overwrite unasked.
    return errno == ENOENT || errno == ENOTDIR ? Existence::Absent : Existence::Unknown;
#endif
}

}  // namespace files
