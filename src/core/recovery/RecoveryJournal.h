// The recovery file that an instance keeps of its own panes, as a journal: a snapshot appends
// only the texts that changed since the one before, in the form the pane holds them, so that
// typing in the stylesheet beside a large document writes a few bytes and not the document.
//
// Layout: the magic "TLVRCV02", then records. A record is a kind byte ('X' the XML pane's text,
// 'S' the stylesheet pane's, 'H' the time and the paths), a form byte (for texts: 'W' UTF-16LE
// code units with CR LF breaks, 'P' the pane's own UTF-8 bytes with LF breaks, 'F' no bytes:
// the XML pane holds its file unchanged, which is where it comes back from), six zero
// bytes, the payload's length as a little-endian qint64, the payload and the end mark
// "TLVRENDR". An 'H' record completes a snapshot of the texts recorded last in front of it;
// what follows the last complete one (a record cut short when the process died during an
// append) is not part of the snapshot.
#pragma once

#include "core/recovery/RecoverySnapshot.h"
#include "core/ui/PaneText.h"

#include <QIODevice>
#include <QString>

#include <optional>

namespace recovery {

// A snapshot whose texts are still in the panes' own form.
struct RawSnapshot {
    qint64 savedAt = 0;
    QString xmlPath;
    QString xslPath;
    RawPaneText xmlText;
    RawPaneText xslText;
    bool xmlFromFile = false;  // see Snapshot
};

// The writing side, on one thread. It remembers what the file holds: a text is written again
// only when it is not the very buffer written last (a pane that did not change hands over the
// same shared copy).
class Journal {
public:
    // Appends the texts that changed and a header; the whole file is written afresh (to a
    // temporary file renamed over it) when there is none yet, when the path changed, after a
    // failure, or, on a durable write, once superseded records outweigh the live ones. Durable:
    // on disk (fsync) before it returns; otherwise in the file, which is what outlives a crash
    // of the process.
    bool write(const QString& path, const RawSnapshot& s, bool durable);
    // fsync for what non-durable writes left.
    bool sync();
    // The file was removed: the next write starts it afresh.
    void forget();

private:
    bool writeWhole(const QString& path, const RawSnapshot& s, bool durable);
    bool append(const RawSnapshot& s, bool xml, bool xsl, bool durable);
    void remember(const RawSnapshot& s);

    QString m_path;
    bool m_valid = false;  // m_path holds exactly what this journal wrote
    bool m_unsynced = false;
    qint64 m_size = 0;
    qint64 m_live = 0;  // bytes of the latest record of each kind
    qint64 m_xmlRecord = 0;
    qint64 m_xslRecord = 0;
    qint64 m_headerRecord = 0;
    RawPaneText m_xml;
    RawPaneText m_xsl;
    bool m_xmlFromFile = false;
};

// The magic of a journal.
bool isJournalMagic(const char* magic8);
// Reads a journal after its magic; at most textLimit units of each text (none at 0, all below
// 0). Nothing when no snapshot in it is complete.
std::optional<Snapshot> readJournal(QIODevice& in, qsizetype textLimit);

}  // namespace recovery
