// Crash recovery: the main window's two texts and the paths it holds are kept in a file of this
// instance's own, so that a program that dies leaves them behind for the next start. This is
// the scheduling; the file format and the writer thread have files of their own.
#pragma once

#include "core/recovery/RecoveryFile.h"
#include "core/recovery/RecoveryWriter.h"
#include "core/ui/Workbench.h"

#include <QObject>
#include <QString>

#include <memory>
#include <optional>

class QLockFile;
class QTimer;

class Recovery : public QObject {
    Q_OBJECT
public:
    using Snapshot = recovery::Snapshot;

    // The panes, paths and flags of the window are kept and restored; its owner is the parent
    // of the start-up question.
    explicit Recovery(Workbench& window, QObject* parent = nullptr);
    // Removes this instance's file: only an instance that dies leaves one behind.
    ~Recovery() override;

    // <local application data>/recovery.
    static QString defaultFolder();

    // Offers, one question each and newest first, the files that instances which are no longer
    // running left behind, then keeps this window's texts recoverable. Nothing is written
    // before this is called, so windows built by other code leave no files behind.
    void start();

    // How long typing must pause before a snapshot is written, and how long a snapshot may be
    // put off by typing that never pauses.
    void setDelays(int quietMs, int longestMs);

    // Writes a snapshot now when anything changed since the last one; the write itself runs on
    // a worker thread. Removes the file instead when neither pane holds unsaved text.
    void snapshotNow();
    // Waits until every snapshot handed to the worker is on disk.
    void waitForWrites();
    // Before a transformation: what changed is in the file before it runs (written, not yet
    // synced: a crash of the process loses none of it).
    void snapshotBeforeTransform();
    // Something may have changed (a text, a path, a flag): restarts the quiet-time timer.
    void noteChange();
    // A pane's text changed: it is read again at the next snapshot.
    void xmlTextChanged();
    void xslTextChanged();
    // A normal close: no pending write survives it, the file and its lock are removed.
    void discard();
    // Ending without a close (a termination signal): the texts are written now and the file
    // stays behind, to be offered at the next start as after a crash.
    void keepForNextStart();
    // The user let the unsaved texts go: they are kept among the discarded ones for a while.
    void keepDiscarded();

    bool isActive() const { return m_active; }
    QString folder() const { return m_folder; }
    // This instance's file; empty before start().
    QString filePath() const;
    // False when the last write failed.
    bool lastWriteSucceeded() const;

signals:
    // The first failed write after one that worked (or the first at all), with the system's
    // reason; then the first that works again.
    void snapshotsFail(const QString& reason);
    void snapshotsWork();

public:

    // The file format, atomic on writing; readSnapshot checks the whole file and, without
    // texts, reads only the paths and the time.
    static bool writeSnapshot(const QString& path, const Snapshot& snapshot);
    static std::optional<Snapshot> readSnapshot(const QString& path, bool withTexts = true);

    // The start-up question.
    static QString questionText();

private:
    struct Candidate;

    bool ensureLocked();
    void offerLeftovers();
    bool restore(const QString& path);
    void written(bool ok, const QString& reason);
    // durable: synced to the disk as well.
    void takeSnapshot(bool durable);

    Workbench& m_window;
    QString m_folder;
    QString m_id;  // recovery-<pid>-<random>: the file is <id>.dat, its lock <id>.lock
    bool m_active = false;
    bool m_fileWanted = false;  // a snapshot was handed to the worker and not removed since
    bool m_kept = false;        // the file is left for the next start
    bool m_unsynced = false;    // the last write was not synced yet
    bool m_failing = false;     // the last write failed, and that was said
    bool m_xmlDirty = true;
    bool m_xslDirty = true;
    recovery::RawSnapshot m_last;
    QTimer* m_quiet = nullptr;
    QTimer* m_longest = nullptr;
    std::unique_ptr<QLockFile> m_lock;
    std::unique_ptr<recovery::Writer> m_writer;
};
