// Texts the user let go when closing, kept for a while in the recovery folder so that a wrong
// answer to the close question can be taken back. Each is a snapshot file of its own,
// discarded-<ms since the epoch>-<random>.dat, in the format of the recovery files.
#pragma once

#include "core/recovery/RecoveryFile.h"
#include "core/ui/Workbench.h"

#include <QString>

#include <vector>

namespace recovery {

class DiscardedTexts {
public:
    static constexpr int kMaxKept = 10;
    static constexpr qint64 kMaxAgeMs = 7LL * 24 * 60 * 60 * 1000;

    struct Entry {
        QString path;
        Snapshot start;  // the texts cut after their first line
    };

    explicit DiscardedTexts(const QString& folder) : m_folder(folder) { }

    // Writes s (its savedAt is the time it is listed by), then drops what is too many or too
    // old.
    // leaving: an entry on its way out of the list (being taken back), which does not count
    // towards the limit: keeping s never pushes out an older entry for it.
    bool keep(const Snapshot& s, qint64 now, const QString& leaving = QString());
    // Newest first, after dropping what is too many, too old or not a snapshot.
    std::vector<Entry> list(qint64 now);

private:
    std::vector<Entry> prune(qint64 now, const QString& leaving = QString());

    QString m_folder;
};

// The window's texts, paths and the time now, read from the panes.
Snapshot snapshotOf(const Workbench& wb);
// The snapshot's texts and paths into the panes, both marked changed: they are nowhere saved.
void putBack(Workbench& wb, const Snapshot& s);
// The first line of a text that holds more than blanks, shortened for a list.
QString firstLine(const QString& text);

// The command: lists what was discarded, and puts the chosen one back into the panes, marked
// changed, after keeping what the panes hold now (when it is unsaved) the same way.
void openDiscarded(Workbench& wb, const QString& folder);

}  // namespace recovery
