#include "core/recovery/Recovery.h"

#include "core/recovery/DiscardedTexts.h"
#include "core/ui/DialogService.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLockFile>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTimer>

#include <algorithm>
#include <vector>

namespace {

const char* const kQuestion = "前回終了時に保存されていない内容があります。復元しますか？";

QString datPath(const QString& folder, const QString& id)
{
    return folder + QLatin1Char('/') + id + QLatin1String(".dat");
}

std::unique_ptr<QLockFile> makeLock(const QString& folder, const QString& id)
{
    auto lock =
        std::make_unique<QLockFile>(folder + QLatin1Char('/') + id + QLatin1String(".lock"));
    // Held for the instance's whole life: only a dead owner makes it stale, never its age.
    lock->setStaleLockTime(0);
    return lock;
}

}  // namespace

Recovery::Recovery(Workbench& window, QObject* parent)
    : QObject(parent), m_window(window), m_writer(std::make_unique<recovery::Writer>())
{
    m_quiet = new QTimer(this);
    m_quiet->setSingleShot(true);
    m_longest = new QTimer(this);
    m_longest->setSingleShot(true);
    setDelays(3000, 30000);
    connect(m_quiet, &QTimer::timeout, this, &Recovery::snapshotNow);
    connect(m_longest, &QTimer::timeout, this, &Recovery::snapshotNow);
    m_writer->setOnWritten([this](bool ok, const QString& reason) {
        QMetaObject::invokeMethod(this, [this, ok, reason] { written(ok, reason); },
                                  Qt::QueuedConnection);
    });
}

void Recovery::written(bool ok, const QString& reason)
{
    if (ok) {
        if (m_failing) {
            m_failing = false;
            emit snapshotsWork();
        }
        return;
    }
    // Said once per streak of failures, so that the user does not believe the texts are kept;
    // the next turn tries again, even when nothing changes in between.
    if (!m_failing) {
        m_failing = true;
        emit snapshotsFail(reason);
    }
    if (m_active && !m_longest->isActive())
        m_longest->start();
}

Recovery::~Recovery()
{
    discard();
}

QString Recovery::defaultFolder()
{
    const QString base = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    return base.isEmpty() ? QString() : base + QLatin1String("/recovery");
}

QString Recovery::questionText()
{
    return QString::fromUtf8(kQuestion);
}

void Recovery::setDelays(int quietMs, int longestMs)
{
    m_quiet->setInterval(quietMs);
    m_longest->setInterval(longestMs);
}

QString Recovery::filePath() const
{
    return m_id.isEmpty() ? QString() : datPath(m_folder, m_id);
}

bool Recovery::lastWriteSucceeded() const
{
    return m_writer->lastWriteOk();
}

void Recovery::start()
{
    if (m_active || !m_id.isEmpty())
        return;
    m_folder = defaultFolder();
    if (m_folder.isEmpty())
        return;
    // The random part keeps a later instance that gets a dead one's process id off its file.
    m_id = QStringLiteral("recovery-%1-%2")
               .arg(QCoreApplication::applicationPid())
               .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
    m_active = true;
    // Texts set before (files named at start) are read at the first snapshot.
    m_xmlDirty = m_xslDirty = true;
    offerLeftovers();
}

void Recovery::xmlTextChanged()
{
    m_xmlDirty = true;
    noteChange();
}

void Recovery::xslTextChanged()
{
    m_xslDirty = true;
    noteChange();
}

void Recovery::noteChange()
{
    if (!m_active)
        return;
    if (!m_longest->isActive())
        m_longest->start();
    m_quiet->start();
}

bool Recovery::ensureLocked()
{
    if (m_lock && m_lock->isLocked())
        return true;
    if (!QDir().mkpath(m_folder))
        return false;
    m_lock = makeLock(m_folder, m_id);
    return m_lock->tryLock(0);
}

void Recovery::snapshotNow()
{
    takeSnapshot(true);
}

void Recovery::takeSnapshot(bool durable)
{
    if (!m_active)
        return;
    m_quiet->stop();
    m_longest->stop();
    if (!(m_window.mblnXMLChanged || m_window.mblnXSLChanged)) {
        // Nothing to lose: the file goes, and so do the copies of the texts.
        if (m_fileWanted)
            m_writer->remove(filePath());
        m_fileWanted = false;
        m_unsynced = false;
        m_last = recovery::RawSnapshot();
        m_xmlDirty = m_xslDirty = true;
        return;
    }
    if (m_fileWanted && !m_xmlDirty && !m_xslDirty && m_last.xmlPath == m_window.mstrXMLPath
        && m_last.xslPath == m_window.mstrXSLPath && lastWriteSucceeded()) {
        // Nothing new; what the last quick write left only goes to the disk.
        if (durable && m_unsynced) {
            m_writer->sync();
            m_unsynced = false;
        }
        return;
    }
    if (!ensureLocked())
        return;
    // Only a pane that changed is read again: reading a large one costs the interface time.
    // A pane that was not read again hands the writer the buffer it wrote before, which it
    // leaves out; the texts go to the file as the panes hold them.
    if (m_xmlDirty) {
        // A pane that holds its file unchanged comes back from the file: its bytes need not be
        // written, which spares the first snapshot after opening a large document.
        m_last.xmlFromFile = !m_window.mblnXMLChanged && !m_window.mstrXMLPath.isEmpty();
        m_last.xmlText = m_last.xmlFromFile ? RawPaneText() : m_window.txtXML->rawText();
    }
    if (m_xslDirty)
        m_last.xslText = m_window.txtXSL->rawText();
    m_last.xmlPath = m_window.mstrXMLPath;
    m_last.xslPath = m_window.mstrXSLPath;
    m_last.savedAt = QDateTime::currentMSecsSinceEpoch();
    m_xmlDirty = m_xslDirty = false;
    m_writer->write(filePath(), m_last, durable);
    m_fileWanted = true;
    m_unsynced = !durable;
}

void Recovery::waitForWrites()
{
    m_writer->waitIdle();
}

void Recovery::snapshotBeforeTransform()
{
    if (!m_active)
        return;
    // A transformation can take the process down; the texts must be in the file before it
    // runs. Bytes written to the file outlive the process, so the run need not wait for the
    // disk: the timed snapshot that follows does that.
    takeSnapshot(false);
    waitForWrites();
    if (m_unsynced && !m_quiet->isActive())
        m_quiet->start();
}

void Recovery::discard()
{
    m_active = false;
    m_quiet->stop();
    m_longest->stop();
    // A write still pending or under way must not bring the file back after it is removed.
    m_writer->cancelPending();
    m_writer->waitIdle();
    if (!m_id.isEmpty() && !m_kept)
        QFile::remove(filePath());
    m_fileWanted = false;
    m_last = recovery::RawSnapshot();
    if (m_lock)
        m_lock->unlock();
    m_lock.reset();
}

void Recovery::keepForNextStart()
{
    if (!m_active)
        return;
    snapshotNow();
    waitForWrites();
    // A failed write still leaves the one before it, which is better than nothing.
    m_kept = m_fileWanted;
    // Releasing the lock is what marks the file as left behind.
    discard();
}

void Recovery::keepDiscarded()
{
    if (!m_active || !m_window.hasUnsavedChanges())
        return;
    const Snapshot s = recovery::snapshotOf(m_window);
    recovery::DiscardedTexts(m_folder).keep(s, s.savedAt);
}

// ---------------------------------------------------------------------------------------------
// Start-up

struct Recovery::Candidate {
    QString id;
    qint64 savedAt = 0;
    std::unique_ptr<QLockFile> lock;  // held while it is offered: no other instance offers it
};

void Recovery::offerLeftovers()
{
    QDir dir(m_folder);
    if (!dir.exists())
        return;
    QStringList ids;
    for (const QString& name :
         dir.entryList({QStringLiteral("recovery-*")}, QDir::Files | QDir::Hidden)) {
        const QString id = name.section(QLatin1Char('.'), 0, 0);
        if (id != m_id && !ids.contains(id))
            ids << id;
    }

    std::vector<Candidate> candidates;
    for (const QString& id : ids) {
        auto lock = makeLock(m_folder, id);
        if (!lock->tryLock(0))
            continue;  // its instance still runs
        // What an interrupted atomic write left.
        for (const QString& name :
             dir.entryList({id + QLatin1String(".dat.*")}, QDir::Files | QDir::Hidden))
            dir.remove(name);
        const QString path = datPath(m_folder, id);
        const std::optional<Snapshot> header = recovery::readSnapshot(path, false);
        if (!header) {
            // Not a snapshot (or none at all): nothing in it can be restored.
            QFile::remove(path);
            continue;
        }
        candidates.push_back(Candidate {id, header->savedAt, std::move(lock)});
    }
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate& a, const Candidate& b) { return a.savedAt > b.savedAt; });

    // Each file gets its own question, newest first. Once one is restored the panes hold it,
    // and the older ones stay on disk for the next start rather than being replaced or
    // dropped unasked.
    for (Candidate& c : candidates) {
        const QString path = datPath(m_folder, c.id);
        const bool take = dialogs().okCancel(m_window.owner, questionText());
        // Ended while asking (a termination signal): the question was never answered.
        if (!m_active)
            return;
        if (!take) {
            QFile::remove(path);
            continue;
        }
        if (restore(path))
            break;
    }
}

bool Recovery::restore(const QString& path)
{
    std::optional<Snapshot> s = recovery::readSnapshot(path);
    if (!s) {
        QFile::remove(path);
        return false;
    }
    recovery::putBack(m_window, *s);
    // The old file goes only once this instance's own copy is on disk.
    snapshotNow();
    waitForWrites();
    if (m_fileWanted && lastWriteSucceeded())
        QFile::remove(path);
    return true;
}

bool Recovery::writeSnapshot(const QString& path, const Snapshot& snapshot)
{
    return recovery::writeSnapshot(path, snapshot);
}

std::optional<Recovery::Snapshot> Recovery::readSnapshot(const QString& path, bool withTexts)
{
    return recovery::readSnapshot(path, withTexts);
}
