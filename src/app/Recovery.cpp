#include "app/Recovery.h"

#include "app/Dialogs.h"
#include "app/TextPane.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLockFile>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QStandardPaths>
#include <QSysInfo>
#include <QTextDocument>
#include <QTimer>
#include <QtEndian>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace {

const char* const kQuestion = "前回終了時に保存されていない内容があります。復元しますか？";

// Format: magic, then little-endian qint64 time, then four strings (XML path, XSL path, XML
// text, XSL text) each as a qint64 count of UTF-16 code units and the units, then the end
// mark. A file that is not exactly that is not a snapshot.
constexpr char kMagic[8] = {'T', 'L', 'V', 'R', 'C', 'V', '0', '1'};
constexpr char kEnd[8] = {'T', 'L', 'V', 'R', 'E', 'N', 'D', '\n'};

bool writeInt(QIODevice& out, qint64 value)
{
    const qint64 le = qToLittleEndian(value);
    return out.write(reinterpret_cast<const char*>(&le), sizeof le) == qint64(sizeof le);
}

bool writeString(QIODevice& out, const QString& s)
{
    if (!writeInt(out, s.size()))
        return false;
    if constexpr (QSysInfo::ByteOrder == QSysInfo::LittleEndian) {
        const qint64 bytes = s.size() * qint64(sizeof(char16_t));
        return out.write(reinterpret_cast<const char*>(s.utf16()), bytes) == bytes;
    } else {
        constexpr qsizetype kChunk = 1 << 16;
        std::vector<char16_t> buffer(kChunk);
        for (qsizetype at = 0; at < s.size(); at += kChunk) {
            const qsizetype n = std::min(kChunk, s.size() - at);
            qToLittleEndian<char16_t>(s.utf16() + at, n, buffer.data());
            const qint64 bytes = n * qint64(sizeof(char16_t));
            if (out.write(reinterpret_cast<const char*>(buffer.data()), bytes) != bytes)
                return false;
        }
        return true;
    }
}

bool readInt(QIODevice& in, qint64& value)
{
    qint64 le = 0;
    if (in.read(reinterpret_cast<char*>(&le), sizeof le) != qint64(sizeof le))
        return false;
    value = qFromLittleEndian(le);
    return true;
}

bool readString(QIODevice& in, QString* s)
{
    qint64 count = 0;
    if (!readInt(in, count) || count < 0)
        return false;
    const qint64 bytes = count * qint64(sizeof(char16_t));
    // A damaged count must not make us allocate what the file cannot hold.
    if (count > (in.size() - in.pos()) / qint64(sizeof(char16_t)))
        return false;
    if (!s)
        return in.skip(bytes) == bytes;
    QString text(qsizetype(count), Qt::Uninitialized);
    if (in.read(reinterpret_cast<char*>(text.data()), bytes) != bytes)
        return false;
    if constexpr (QSysInfo::ByteOrder != QSysInfo::LittleEndian)
        qFromLittleEndian<char16_t>(text.utf16(), text.size(), text.data());
    *s = std::move(text);
    return true;
}

QString rawText(const TextPane& pane)
{
    return pane.document()->toRawText();
}

QString datPath(const QString& folder, const QString& id)
{
    return folder + QLatin1Char('/') + id + QLatin1String(".dat");
}

std::unique_ptr<QLockFile> makeLock(const QString& folder, const QString& id)
{
    auto lock = std::make_unique<QLockFile>(folder + QLatin1Char('/') + id + QLatin1String(".lock"));
    // Held for the instance's whole life: only a dead owner makes it stale, never its age.
    lock->setStaleLockTime(0);
    return lock;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// The worker that writes snapshots off the user-interface thread. Only the latest request
// matters: a newer one replaces a request that has not started yet.

class Recovery::Writer {
public:
    ~Writer()
    {
        {
            std::lock_guard<std::mutex> l(m_mutex);
            m_pending.reset();
            m_stop = true;
        }
        m_wake.notify_all();
        if (m_thread.joinable())
            m_thread.join();
    }

    // The snapshot's texts are raw pane texts.
    void write(const QString& path, const Snapshot& s) { submit(Job{Job::Write, path, s}); }
    void remove(const QString& path) { submit(Job{Job::Remove, path, {}}); }

    void cancelPending()
    {
        std::lock_guard<std::mutex> l(m_mutex);
        m_pending.reset();
        m_wake.notify_all();
    }

    void waitIdle()
    {
        std::unique_lock<std::mutex> l(m_mutex);
        m_wake.wait(l, [this] { return !m_pending && !m_busy; });
    }

    bool lastWriteOk() const
    {
        std::lock_guard<std::mutex> l(m_mutex);
        return m_lastOk;
    }

private:
    struct Job {
        enum Kind { Write, Remove } kind = Write;
        QString path;
        Snapshot snapshot;
    };

    void submit(Job job)
    {
        {
            std::lock_guard<std::mutex> l(m_mutex);
            m_pending = std::move(job);
            if (!m_thread.joinable())
                m_thread = std::thread([this] { run(); });
        }
        m_wake.notify_all();
    }

    void run()
    {
        std::unique_lock<std::mutex> l(m_mutex);
        for (;;) {
            m_wake.wait(l, [this] { return m_stop || m_pending.has_value(); });
            if (!m_pending)
                return;
            Job job = std::move(*m_pending);
            m_pending.reset();
            m_busy = true;
            l.unlock();
            const bool isWrite = job.kind == Job::Write;
            bool ok = true;
            if (isWrite) {
                Snapshot s = job.snapshot;
                s.xmlText = TextPane::crlfFromRaw(s.xmlText);
                s.xslText = TextPane::crlfFromRaw(s.xslText);
                ok = writeSnapshot(job.path, s);
            }
            else
                QFile::remove(job.path);
            job = Job{};  // the texts' last references go here, not under the lock
            l.lock();
            if (isWrite)
                m_lastOk = ok;
            m_busy = false;
            m_wake.notify_all();
        }
    }

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::optional<Job> m_pending;
    bool m_busy = false;
    bool m_stop = false;
    bool m_lastOk = true;
    std::thread m_thread;
};

// ---------------------------------------------------------------------------------------------

Recovery::Recovery(const Window& window, QObject* parent)
    : QObject(parent), m_window(window), m_writer(std::make_unique<Writer>())
{
    m_quiet = new QTimer(this);
    m_quiet->setSingleShot(true);
    m_longest = new QTimer(this);
    m_longest->setSingleShot(true);
    setDelays(3000, 30000);
    connect(m_quiet, &QTimer::timeout, this, &Recovery::snapshotNow);
    connect(m_longest, &QTimer::timeout, this, &Recovery::snapshotNow);
    connect(&m_window.xml, &TextPane::changed, this, [this] {
        m_xmlDirty = true;
        noteChange();
    });
    connect(&m_window.xsl, &TextPane::changed, this, [this] {
        m_xslDirty = true;
        noteChange();
    });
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
    if (!m_active)
        return;
    m_quiet->stop();
    m_longest->stop();
    if (!(m_window.xmlChanged || m_window.xslChanged)) {
        // Nothing to lose: the file goes, and so do the copies of the texts.
        if (m_fileWanted)
            m_writer->remove(filePath());
        m_fileWanted = false;
        m_last = Snapshot();
        m_xmlDirty = m_xslDirty = true;
        return;
    }
    if (m_fileWanted && !m_xmlDirty && !m_xslDirty && m_last.xmlPath == m_window.xmlPath
        && m_last.xslPath == m_window.xslPath)
        return;
    if (!ensureLocked())
        return;
    // Only a pane that changed is read again: reading a large one costs the interface time.
    // The texts stay raw until the worker has them.
    if (m_xmlDirty)
        m_last.xmlText = rawText(m_window.xml);
    if (m_xslDirty)
        m_last.xslText = rawText(m_window.xsl);
    m_last.xmlPath = m_window.xmlPath;
    m_last.xslPath = m_window.xslPath;
    m_last.savedAt = QDateTime::currentMSecsSinceEpoch();
    m_xmlDirty = m_xslDirty = false;
    m_writer->write(filePath(), m_last);
    m_fileWanted = true;
}

void Recovery::waitForWrites()
{
    m_writer->waitIdle();
}

void Recovery::snapshotBeforeTransform()
{
    if (!m_active)
        return;
    snapshotNow();
    // A transformation can take the process down; the texts must be safe before it runs.
    waitForWrites();
}

void Recovery::discard()
{
    m_active = false;
    m_quiet->stop();
    m_longest->stop();
    // A write still pending or under way must not bring the file back after it is removed.
    m_writer->cancelPending();
    m_writer->waitIdle();
    if (!m_id.isEmpty())
        QFile::remove(filePath());
    m_fileWanted = false;
    m_last = Snapshot();
    if (m_lock)
        m_lock->unlock();
    m_lock.reset();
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
        const std::optional<Snapshot> header = readSnapshot(path, false);
        if (!header) {
            // Not a snapshot (or none at all): nothing in it can be restored.
            QFile::remove(path);
            continue;
        }
        candidates.push_back(Candidate{id, header->savedAt, std::move(lock)});
    }
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate& a, const Candidate& b) { return a.savedAt > b.savedAt; });

    // Each file gets its own question, newest first. Once one is restored the panes hold it,
    // and the older ones stay on disk for the next start rather than being replaced or
    // dropped unasked.
    for (Candidate& c : candidates) {
        const QString path = datPath(m_folder, c.id);
        if (!dialogs().okCancel(m_window.owner, questionText())) {
            QFile::remove(path);
            continue;
        }
        if (restore(path))
            break;
    }
}

bool Recovery::restore(const QString& path)
{
    std::optional<Snapshot> s = readSnapshot(path);
    if (!s) {
        QFile::remove(path);
        return false;
    }
    m_window.xml.setText(s->xmlText);
    m_window.xsl.setText(s->xslText);
    m_window.xmlPath = s->xmlPath;
    m_window.xslPath = s->xslPath;
    m_window.xmlChanged = true;
    m_window.xslChanged = true;
    // The old file goes only once this instance's own copy is on disk.
    snapshotNow();
    waitForWrites();
    if (m_fileWanted && lastWriteSucceeded())
        QFile::remove(path);
    return true;
}

// ---------------------------------------------------------------------------------------------
// File format

bool Recovery::writeSnapshot(const QString& path, const Snapshot& s)
{
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly))
        return false;
    const bool written = out.write(kMagic, sizeof kMagic) == qint64(sizeof kMagic)
                         && writeInt(out, s.savedAt) && writeString(out, s.xmlPath)
                         && writeString(out, s.xslPath) && writeString(out, s.xmlText)
                         && writeString(out, s.xslText)
                         && out.write(kEnd, sizeof kEnd) == qint64(sizeof kEnd);
    if (!written) {
        out.cancelWriting();
        return false;
    }
    return out.commit();
}

std::optional<Recovery::Snapshot> Recovery::readSnapshot(const QString& path, bool withTexts)
{
    QFile in(path);
    if (!in.open(QIODevice::ReadOnly))
        return std::nullopt;
    char magic[sizeof kMagic];
    if (in.read(magic, sizeof magic) != qint64(sizeof magic)
        || !std::equal(magic, magic + sizeof magic, kMagic))
        return std::nullopt;
    Snapshot s;
    if (!readInt(in, s.savedAt) || !readString(in, &s.xmlPath) || !readString(in, &s.xslPath)
        || !readString(in, withTexts ? &s.xmlText : nullptr)
        || !readString(in, withTexts ? &s.xslText : nullptr))
        return std::nullopt;
    char end[sizeof kEnd];
    if (in.read(end, sizeof end) != qint64(sizeof end) || !std::equal(end, end + sizeof end, kEnd)
        || !in.atEnd())
        return std::nullopt;
    return s;
}
