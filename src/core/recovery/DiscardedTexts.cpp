/*
 * Keeps snapshots of the two panes' texts as files in one folder and lets the user bring one back.
 * Keeping a snapshot writes a new file and then prunes the folder; listing is that same pruning,
 * so merely opening the list can delete files. The list is built from the start of each text, and
 * the chosen file is read in full only after the choice. Unsaved pane contents are then kept in
 * turn, before the chosen file is removed and its texts go into the panes.
 */
#include "core/recovery/DiscardedTexts.h"

#include "core/files/DocumentCommands.h"
#include "core/ui/DialogService.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>

#include <algorithm>

namespace recovery {

namespace {

const char* const kNone = "破棄した内容はありません。";
const char* const kChoose = "開く内容を選んでください。";
const char* const kReadFailed = "ファイルの読み込みに失敗しました。";
const char* const kWriteFailed = "ファイルの書き込みに失敗しました。";
constexpr qsizetype kFirstLineLimit = 200;  // units read of each text for the list
constexpr qsizetype kShownLength = 60;

}  // namespace

// Blank lines are passed over, including the empty one found between CR and LF. With 75 units in
// the line, the result is the first 60 and an ellipsis; a text of blanks gives "".
QString firstLine(const QString& text)
{
    QString line;
    for (qsizetype start = 0; line.isEmpty() && start < text.size();) {
        qsizetype end = start;
        while (end < text.size() && text[end] != QLatin1Char('\r')
               && text[end] != QLatin1Char('\n'))
            ++end;
        line = text.mid(start, end - start).trimmed();
        start = end + 1;
    }
    if (line.size() > kShownLength)
        line = line.left(kShownLength) + QChar(0x2026);
    return line;
}

Snapshot snapshotOf(const Workbench& wb)
{
    return Snapshot {QDateTime::currentMSecsSinceEpoch(), wb.mstrXMLPath, wb.mstrXSLPath,
                     wb.txtXML->text(), wb.txtXSL->text()};
}

void putBack(Workbench& wb, const Snapshot& s)
{
    wb.txtXSL->setText(s.xslText);
    wb.mstrXSLPath = s.xslPath;
    wb.mblnXSLChanged = true;
    // The XSL pane is already restored here; on this branch the XML pane's text, path and changed
    // flag are left to xmlOpenPath.
    if (s.xmlFromFile) {
        // Nothing was typed into it: the file is opened as the pane held it, unchanged.
        files::xmlOpenPath(wb, s.xmlPath);
        return;
    }
    wb.txtXML->setText(s.xmlText);
    wb.mstrXMLPath = s.xmlPath;
    wb.mblnXMLChanged = true;
}

bool DiscardedTexts::keep(const Snapshot& s, qint64 now, const QString& leaving)
{
    if (!QDir().mkpath(m_folder))
        return false;
    // The padded time gives names of equal width, and the random part keeps two snapshots of the
    // same millisecond apart.
    const QString name = QStringLiteral("discarded-%1-%2.dat")
                             .arg(s.savedAt, 13, 10, QLatin1Char('0'))
                             .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
    const bool ok = writeSnapshot(m_folder + QLatin1Char('/') + name, s);
    // Runs even after a failed write; the result reports the write alone.
    prune(now, leaving);
    return ok;
}

std::vector<DiscardedTexts::Entry> DiscardedTexts::list(qint64 now)
{
    return prune(now);
}

std::vector<DiscardedTexts::Entry> DiscardedTexts::prune(qint64 now, const QString& leaving)
{
    std::vector<Entry> entries;
    QDir dir(m_folder);
    for (const QString& name :
         dir.entryList({QStringLiteral("discarded-*.dat")}, QDir::Files | QDir::Hidden)) {
        const QString path = dir.filePath(name);
        // The file about to be taken back is neither deleted nor counted, so a new snapshot cannot
        // push it out of a full folder.
        if (path == leaving)
            continue;
        std::optional<Snapshot> start = readSnapshotStart(path, kFirstLineLimit);
        // An unreadable file is deleted just like one that is too old. A time later than now gives
        // a negative age and stays.
        if (!start || now - start->savedAt > kMaxAgeMs) {
            QFile::remove(path);
            continue;
        }
        entries.push_back(Entry {path, std::move(*start)});
    }
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        return a.start.savedAt > b.start.savedAt;
    });
    // Newest come first, so the back is the oldest one left.
    while (entries.size() > std::size_t(kMaxKept)) {
        QFile::remove(entries.back().path);
        entries.pop_back();
    }
    return entries;
}

void openDiscarded(Workbench& wb, const QString& folder)
{
    DiscardedTexts store(folder);
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const std::vector<DiscardedTexts::Entry> entries = store.list(now);
    if (entries.empty()) {
        dialogs().information(wb.owner, QString::fromUtf8(kNone));
        return;
    }
    QStringList items;
    for (const DiscardedTexts::Entry& e : entries)
        items << QStringLiteral("%1   XML: %2   XSL: %3")
                     .arg(QDateTime::fromMSecsSinceEpoch(e.start.savedAt)
                              .toString(QStringLiteral("yyyy/MM/dd HH:mm:ss")),
                          firstLine(e.start.xmlText), firstLine(e.start.xslText));
    const int chosen = dialogs().listChoice(wb.owner, QString::fromUtf8(kChoose), items);
    if (chosen < 0 || chosen >= int(entries.size()))
        return;
    const QString path = entries[std::size_t(chosen)].path;
    // Read in full before anything is kept or removed, so a failure here changes neither panes nor
    // folder.
    std::optional<Snapshot> s = readSnapshot(path);
    if (!s) {
        dialogs().information(wb.owner, QString::fromUtf8(kReadFailed));
        return;
    }
    // What the panes hold goes the same way, so that nothing needs a question; if it cannot be
    // kept, the panes stay as they are.
    if (wb.hasUnsavedChanges() && !store.keep(snapshotOf(wb), now, path)) {
        dialogs().information(wb.owner, QString::fromUtf8(kWriteFailed));
        return;
    }
    // The one taken back leaves the list: the panes hold it now.
    QFile::remove(path);
    putBack(wb, *s);
}

}  // namespace recovery
