/*
 * Runs one open or save dialog from the settings held in the object and stores the choice back in
 * it. ShowFileDialog builds a request, passes it to the dialog service and lets outcomeFor
 * translate the chosen paths according to the flags. The free functions hold the string rules and
 * touch no object state. Results and error numbers stay in the object, so callers read them after
 * the call.
 */
#include "core/files/clsCDFile.h"

#include "core/files/PathHelpers.h"
#include "core/ui/DialogService.h"

#include <QDir>
#include <QFileInfo>

#include <exception>

namespace files {

namespace {

constexpr std::int32_t kLeastNameBuffer = 255;

// "*.XML" -> "*.XML;*.xml": Windows matches patterns regardless of case.
QString withOtherCase(QStringView patterns)
{
    // The given spelling comes first and duplicates are dropped: "*.Xml" becomes
    // "*.Xml;*.xml;*.XML", while "*.XML" gains only "*.xml".
    QStringList out;
    for (QStringView p : patterns.split(u';', Qt::SkipEmptyParts)) {
        const QString given = p.trimmed().toString();
        if (given.isEmpty())
            continue;
        out.append(given);
        for (const QString& variant : {given.toLower(), given.toUpper()})
            if (!out.contains(variant))
                out.append(variant);
    }
    return out.join(u';');
}

// The name of `path` seen from `folder`, as the dialog lists it behind the folder.
QString nameIn(const QString& folder, const QString& path)
{
    // A file directly in the folder gives its bare name; one deeper keeps the way to it, so
    // "/a/b/c.xml" seen from "/a" is "b/c.xml".
    if (DirectoryOf(path) == folder)
        return QFileInfo(path).fileName();
    return QDir(folder).relativeFilePath(path);
}

}  // namespace

std::int32_t nameBufferLength(std::int32_t maxFileSize)
{
    return maxFileSize > kLeastNameBuffer ? maxFileSize : kLeastNameBuffer;
}

QString initialFileName(const QString& fileName, std::int32_t maxFileSize)
{
    // One character less than the buffer length: a maxFileSize of 0 gives a length of 255, so at
    // most 254 characters of the name are kept.
    return fileName.left(nameBufferLength(maxFileSize) - 1);
}

QStringList dialogNameFilters(const QString& filter)
{
    if (filter.isEmpty())
        return {};
    QStringList parts = filter.split(u'|');
    // Descriptions stand at even positions and patterns at odd ones, so only the patterns gain
    // case variants: "XML|*.XML" ends as "XML (*.XML *.xml)".
    for (qsizetype i = 1; i < parts.size(); i += 2)
        parts[i] = withOtherCase(parts[i]);
    return filterPairs(parts.join(u'|'));
}

DialogOutcome outcomeFor(const QStringList& chosen, std::int32_t flags)
{
    DialogOutcome out;
    if (chosen.isEmpty())
        return out;
    const bool multi = (flags & OFN_ALLOWMULTISELECT) != 0;
    const bool explorer = (flags & OFN_EXPLORER) != 0;
    if (!multi) {
        out.fileName = chosen.first();
        // Only this branch yields a title; after a multiple-selection dialog the flag stays unset
        // and the caller keeps its earlier title.
        out.hasFileTitle = true;
        out.fileTitle = QFileInfo(out.fileName).fileName();
        out.directoryName = DirectoryOf(out.fileName);
        return out;
    }
    // A single choice comes back as its full path alone, which is also the folder part.
    if (chosen.size() == 1) {
        out.fileName = chosen.first();
        out.directoryName = explorer ? out.fileName : ToLongPathName(out.fileName);
        return out;
    }
    const QString folder = DirectoryOf(chosen.first());
    // Folder first, then the names: "/d/a.xml" and "/d/b.xml" give "/d", "a.xml" and "b.xml",
    // joined by NULs with OFN_EXPLORER and by spaces without it.
    const QChar separator = explorer ? QChar(0) : QChar(u' ');
    out.fileName = folder;
    for (const QString& path : chosen)
        out.fileName += separator + nameIn(folder, path);
    out.directoryName = explorer ? folder : ToLongPathName(folder);
    return out;
}

void clsCDFile::ShowFileDialog(std::int16_t kind)
{
    // Cleared first, so an error from an earlier call cannot be taken for this one's. An unknown
    // kind returns with 0 and leaves the names alone.
    mintErrorNumber = 0;
    try {
        mlngExtendedError = 0;
        if (kind != 1 && kind != 2)
            return;

        FileDialogRequest request;
        request.kind = kind == 1 ? FileDialogRequest::Kind::Open : FileDialogRequest::Kind::Save;
        request.owner = mhWnd;
        request.title = mstrDialogTitle;
        request.filters = dialogNameFilters(mstrFilter);
        request.filterIndex = mintFilterIndex;
        request.defaultSuffix = mstrDefaultExt;
        request.directory = mstrInitDir;
        request.fileName = initialFileName(mstrFileName, mlngMaxFileSize);
        request.allowMultiple = (mlngFlags & OFN_ALLOWMULTISELECT) != 0;
        request.acceptNonExisting = kind == 1 && mblnAcceptNonExisting;
        request.mustExist = (mlngFlags & OFN_FILEMUSTEXIST) != 0;

        const FileDialogResult result = dialogs().fileDialog(request);
        if (result.status == FileDialogResult::Status::Failed)
            mlngExtendedError = result.extendedError;
        // The stored names are not touched here, so without mblnCancelError a cancel leaves the
        // earlier file name in place and the error number at 0.
        if (result.status != FileDialogResult::Status::Accepted || result.files.isEmpty()) {
            // A failed dialog also closed without a choice; the caller must not go on.
            if (mblnCancelError)
                mintErrorNumber = kCancelErrorNumber;
            return;
        }

        const DialogOutcome out = outcomeFor(result.files, mlngFlags);
        mstrFileName = out.fileName;
        if (out.hasFileTitle)
            mstrFileTitle = out.fileTitle;
        mstrDirectoryName = out.directoryName;
    } catch (const std::exception& e) {
        dialogs().warning(mhWnd, QString::fromLocal8Bit(e.what()),
                          QStringLiteral("ShowFileDialog"));
    } catch (...) {
        dialogs().warning(mhWnd, QStringLiteral("予期しないエラーが発生しました。"),
                          QStringLiteral("ShowFileDialog"));
    }
}

}  // namespace files
