/*
 * Keeps a snapshot as a file of records that grows by what changed, and reads such a file back.
 * Journal::write compares the new texts with the ones it remembers, then either appends the
 * changed ones and a header, or writes the whole file under a temporary name and renames it. The
 * header record commits the texts before it: readJournal walks the records and returns the state
 * at the last intact header. The sizes a Journal holds describe the file as last written; when
 * they can no longer be relied on, m_valid is cleared and the next write starts over.
 */
#include "core/recovery/RecoveryJournal.h"

#include <QFile>
#include <QFileInfo>
#include <QSysInfo>
#include <QtEndian>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace recovery {

namespace {

constexpr char kMagic[8] = {'T', 'L', 'V', 'R', 'C', 'V', '0', '2'};
constexpr char kEnd[8] = {'T', 'L', 'V', 'R', 'E', 'N', 'D', 'R'};
// Byte 0 is the kind, byte 1 the form, bytes 2 to 7 are zero, and bytes 8 to 15 hold the payload's
// length in bytes, little-endian. With the end mark a record costs 24 bytes beyond its payload.
constexpr qint64 kRecordHead = 16;
constexpr qint64 kRecordOverhead = kRecordHead + qint64(sizeof kEnd);
// A header holds two paths; anything longer is damage.
constexpr qint64 kHeaderLimit = 1 << 20;
// Superseded records may add this much before a durable write compacts the file.
constexpr qint64 kSlack = 1 << 20;

// A single write() may take less than it was given, so the loop goes on behind what was taken. On
// false, part of the bytes may already be in the file.
bool writeAll(int fd, const char* p, qint64 n)
{
    while (n > 0) {
        const ssize_t w = ::write(fd, p, size_t(std::min<qint64>(n, qint64(1) << 30)));
        if (w < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        p += w;
        n -= w;
    }
    return true;
}

// The bytes of a text as the pane handed them over: its own UTF-8, or the UTF-16 units of a
// pane that is only a string.
struct Payload {
    // 'P' is the pane's UTF-8, 'W' little-endian UTF-16 units, 'F' no bytes at all: the text is
    // that of the file at the XML path.
    char form = 'W';
    QByteArray bytes;
};

Payload payloadOf(const RawPaneText& t)
{
    if (t.toText)
        return Payload {'P', t.utf8};
    // No copy is made here: the payload points into t and must not outlive it.
    if constexpr (QSysInfo::ByteOrder == QSysInfo::LittleEndian)
        return Payload {'W', QByteArray::fromRawData(reinterpret_cast<const char*>(t.raw.utf16()),
                                                     t.raw.size() * qsizetype(sizeof(char16_t)))};
    QByteArray le(t.raw.size() * qsizetype(sizeof(char16_t)), Qt::Uninitialized);
    qToLittleEndian<char16_t>(t.raw.utf16(), t.raw.size(), le.data());
    return Payload {'W', le};
}

void appendInt(QByteArray& out, qint64 v)
{
    const qint64 le = qToLittleEndian(v);
    out.append(reinterpret_cast<const char*>(&le), sizeof le);
}

void appendString(QByteArray& out, const QString& s)
{
    appendInt(out, s.size());
    for (const QChar c : s) {
        const char16_t le = qToLittleEndian(char16_t(c.unicode()));
        out.append(reinterpret_cast<const char*>(&le), sizeof le);
    }
}

QByteArray headerPayload(const RawSnapshot& s)
{
    QByteArray out;
    appendInt(out, s.savedAt);
    appendString(out, s.xmlPath);
    appendString(out, s.xslPath);
    return out;
}

// One record; its size on success, -1 on failure.
qint64 writeRecord(int fd, char kind, char form, const QByteArray& payload)
{
    char head[kRecordHead] = {kind, form};
    const qint64 le = qToLittleEndian(qint64(payload.size()));
    std::memcpy(head + 8, &le, sizeof le);
    if (!writeAll(fd, head, sizeof head) || !writeAll(fd, payload.constData(), payload.size())
        || !writeAll(fd, kEnd, sizeof kEnd))
        return -1;
    return kRecordOverhead + payload.size();
}

// Compares addresses and sizes, not contents, so that an unchanged large text costs nothing to
// recognise. Equal text in another buffer counts as changed, which costs one more record but loses
// nothing.
bool sameBuffer(const RawPaneText& a, const RawPaneText& b)
{
    if (a.toText != b.toText)
        return false;
    if (a.toText)
        return (a.utf8.isEmpty() && b.utf8.isEmpty())
            || (a.utf8.constData() == b.utf8.constData() && a.utf8.size() == b.utf8.size());
    return (a.raw.isEmpty() && b.raw.isEmpty())
        || (a.raw.constData() == b.raw.constData() && a.raw.size() == b.raw.size());
}

bool syncFolderOf(const QString& path)
{
    const int dir = ::open(QFile::encodeName(QFileInfo(path).absolutePath()).constData(),
                           O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0)
        return false;
    const bool ok = ::fsync(dir) == 0;
    ::close(dir);
    return ok;
}

}  // namespace

bool isJournalMagic(const char* magic8)
{
    return std::equal(magic8, magic8 + sizeof kMagic, kMagic);
}

static Payload xmlPayloadOf(const RawSnapshot& s)
{
    return s.xmlFromFile ? Payload {'F', QByteArray()} : payloadOf(s.xmlText);
}

// Needs the three record sizes set first. m_live is what the file would take with only its current
// records: with 24 bytes for an XML record without payload, 124 for 100 bytes of XSL and 48 for a
// header with empty paths, 8 + 24 + 124 + 48 = 204.
void Journal::remember(const RawSnapshot& s)
{
    m_xmlFromFile = s.xmlFromFile;
    m_xml = s.xmlText;
    m_xsl = s.xslText;
    m_live = qint64(sizeof kMagic) + m_xmlRecord + m_xslRecord + m_headerRecord;
}

bool Journal::write(const QString& path, const RawSnapshot& s, bool durable)
{
    const bool xml = s.xmlFromFile != m_xmlFromFile || !sameBuffer(s.xmlText, m_xml);
    const bool xsl = !sameBuffer(s.xslText, m_xsl);
    // Superseded records are dropped only on a durable write, so that a quick one need not rewrite
    // the file for them. With 3 MiB live, the file is written afresh once it is larger than 7 MiB.
    if (!m_valid || path != m_path || (durable && m_size > 2 * m_live + kSlack))
        return writeWhole(path, s, durable);
    return append(s, xml, xsl, durable) || writeWhole(path, s, durable);
}

bool Journal::writeWhole(const QString& path, const RawSnapshot& s, bool durable)
{
    // A failure leaves the file that was there, which still reads as the snapshot before.
    QByteArray tmp = QFile::encodeName(path) + ".XXXXXX";
    // Made in the target's folder, so that the rename below replaces the target in one step. The
    // name is the path, a dot and a suffix, which is the pattern by which Recovery::offerLeftovers
    // clears away what an interrupted write left.
    const int fd = ::mkstemp(tmp.data());
    if (fd < 0)
        return false;
    ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    const Payload x = xmlPayloadOf(s);
    const Payload y = payloadOf(s.xslText);
    // The header goes last because it is what makes the texts before it count. A failure passes
    // along as -1 and skips the records after it.
    const qint64 xr = writeAll(fd, kMagic, sizeof kMagic) ? writeRecord(fd, 'X', x.form, x.bytes) : -1;
    const qint64 yr = xr < 0 ? -1 : writeRecord(fd, 'S', y.form, y.bytes);
    const qint64 hr = yr < 0 ? -1 : writeRecord(fd, 'H', 0, headerPayload(s));
    // For a durable write the contents reach the disk before the rename; otherwise a power cut
    // could leave the name on an incomplete file.
    bool ok = hr >= 0 && (!durable || ::fsync(fd) == 0);
    ok = ::close(fd) == 0 && ok;
    if (ok)
        ok = ::rename(tmp.constData(), QFile::encodeName(path).constData()) == 0;
    if (!ok) {
        ::unlink(tmp.constData());
        return false;
    }
    if (durable)
        syncFolderOf(path);
    m_path = path;
    m_valid = true;
    m_unsynced = !durable;
    m_xmlRecord = xr;
    m_xslRecord = yr;
    m_headerRecord = hr;
    m_size = qint64(sizeof kMagic) + xr + yr + hr;
    remember(s);
    return true;
}

// Adds a record for each text flagged as changed and then a header, even when neither is: a new
// path or time needs one too. On false, write() falls back to writeWhole.
bool Journal::append(const RawSnapshot& s, bool xml, bool xsl, bool durable)
{
    const int fd = ::open(QFile::encodeName(m_path).constData(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd < 0) {
        m_valid = false;
        return false;
    }
    struct stat st {};
    // Someone else's bytes in the file: it is written afresh.
    if (::fstat(fd, &st) != 0 || qint64(st.st_size) != m_size) {
        ::close(fd);
        m_valid = false;
        return false;
    }
    qint64 added = 0;
    qint64 xr = m_xmlRecord, yr = m_xslRecord, hr = -1;
    bool ok = true;
    if (xml) {
        const Payload p = xmlPayloadOf(s);
        xr = writeRecord(fd, 'X', p.form, p.bytes);
        ok = xr >= 0;
        added += std::max<qint64>(xr, 0);
    }
    if (ok && xsl) {
        const Payload p = payloadOf(s.xslText);
        yr = writeRecord(fd, 'S', p.form, p.bytes);
        ok = yr >= 0;
        added += std::max<qint64>(yr, 0);
    }
    if (ok) {
        hr = writeRecord(fd, 'H', 0, headerPayload(s));
        ok = hr >= 0;
    }
    if (ok && durable)
        ok = ::fsync(fd) == 0;
    if (!ok) {
        // Cut back what this append left, so that the next one follows a complete record.
        if (::ftruncate(fd, off_t(m_size)) != 0)
            m_valid = false;
        ::close(fd);
        return false;
    }
    ::close(fd);
    // In the example at remember(), a changed XSL text of 100 bytes adds 124 and its header 48:
    // m_size goes from 204 to 376 while m_live stays 204.
    m_size += added + hr;
    m_xmlRecord = xr;
    m_xslRecord = yr;
    m_headerRecord = hr;
    m_unsynced = !durable;
    remember(s);
    return true;
}

// fsync works on the file, not on the descriptor that wrote it, so a fresh read-only one will do.
// On failure m_unsynced stays set and a later call tries again.
bool Journal::sync()
{
    if (!m_valid || !m_unsynced)
        return true;
    const int fd = ::open(QFile::encodeName(m_path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    if (ok)
        m_unsynced = false;
    return ok;
}

// Lets go of the text buffers. The sizes may stay behind: with m_valid cleared, write() goes to
// writeWhole, which sets them anew.
void Journal::forget()
{
    m_valid = false;
    m_unsynced = false;
    m_xml = RawPaneText();
    m_xsl = RawPaneText();
    m_xmlFromFile = false;
}

// ---------------------------------------------------------------------------------------------
// Reading

namespace {

// Where a text's payload lies in the file; offset -1 means that no such record has been met.
struct Part {
    qint64 offset = -1;
    qint64 length = 0;
    char form = 'W';
};

bool readInt(const char* p, qint64& v)
{
    qint64 le;
    std::memcpy(&le, p, sizeof le);
    v = qFromLittleEndian(le);
    return true;
}

bool parseString(const QByteArray& b, qsizetype& at, QString& out)
{
    if (b.size() - at < 8)
        return false;
    qint64 n = 0;
    readInt(b.constData() + at, n);
    at += 8;
    // The bytes left are halved rather than the count doubled, so that a damaged count cannot
    // overflow.
    if (n < 0 || n > (b.size() - at) / 2)
        return false;
    out.resize(qsizetype(n));
    for (qsizetype i = 0; i < n; ++i) {
        char16_t le;
        std::memcpy(&le, b.constData() + at + 2 * i, sizeof le);
        out[i] = QChar(qFromLittleEndian(le));
    }
    at += 2 * n;
    return true;
}

bool readText(QIODevice& in, const Part& part, qsizetype limit, QString& out)
{
    if (part.offset < 0 || part.form == 'F') {
        out.clear();
        return true;
    }
    if (!in.seek(part.offset))
        return false;
    if (part.form == 'W') {
        const qint64 units = part.length / 2;
        const qint64 kept = limit < 0 ? units : std::min<qint64>(units, limit);
        QString text(qsizetype(kept), Qt::Uninitialized);
        if (in.read(reinterpret_cast<char*>(text.data()), kept * 2) != kept * 2)
            return false;
        if constexpr (QSysInfo::ByteOrder != QSysInfo::LittleEndian)
            qFromLittleEndian<char16_t>(text.utf16(), text.size(), text.data());
        out = std::move(text);
        return true;
    }
    if (part.form != 'P')
        return false;
    // A UTF-16 unit takes at most three bytes: a little more than three per unit wanted holds
    // them all, and what is cut in the middle lies behind the limit.
    const qint64 bytes = limit < 0 ? part.length : std::min<qint64>(part.length, qint64(limit) * 3 + 4);
    QByteArray utf8(qsizetype(bytes), Qt::Uninitialized);
    if (in.read(utf8.data(), bytes) != bytes)
        return false;
    out = crlfFromPaneUtf8(utf8);
    // With a limit of 100, up to 304 bytes are read; in plain ASCII these give far more units than
    // wanted.
    if (limit >= 0 && out.size() > limit)
        out.truncate(limit);
    return true;
}

}  // namespace

// Expects the device just behind the magic. Damage ends the walk but does not spoil what came
// before: after X, S, H, X and a cut, the result is the first X and S with that H. Without a
// complete header there is no snapshot.
std::optional<Snapshot> readJournal(QIODevice& in, qsizetype textLimit)
{
    Part xml, xsl, committedXml, committedXsl;
    std::optional<Snapshot> committed;
    const qint64 size = in.size();
    for (;;) {
        char head[kRecordHead];
        if (in.read(head, sizeof head) != qint64(sizeof head))
            break;
        qint64 length = 0;
        readInt(head + 8, length);
        const qint64 offset = in.pos();
        if (length < 0 || length > size - offset - qint64(sizeof kEnd))
            break;
        const char kind = head[0];
        Snapshot header;
        bool headerOk = false;
        if (kind == 'H') {
            if (length > kHeaderLimit)
                break;
            const QByteArray b = in.read(length);
            qsizetype at = 8;
            headerOk = b.size() == length && length >= 8 && readInt(b.constData(), header.savedAt)
                && parseString(b, at, header.xmlPath) && parseString(b, at, header.xslPath)
                && at == b.size();
        } else if (kind == 'X' || kind == 'S') {
            // Only the position is noted; texts are read after the walk, so superseded ones are
            // never loaded.
            if (!in.seek(offset + length))
                break;
        } else {
            break;
        }
        char end[sizeof kEnd];
        if (in.read(end, sizeof end) != qint64(sizeof end) || !std::equal(end, end + sizeof end, kEnd))
            break;
        if (kind == 'X')
            xml = Part {offset, length, head[1]};
        else if (kind == 'S')
            xsl = Part {offset, length, head[1]};
        else if (headerOk) {
            // xml and xsl are left as they are, so a later header without new texts before it
            // commits the same ones again.
            committed = std::move(header);
            committedXml = xml;
            committedXsl = xsl;
        } else {
            break;
        }
    }
    if (!committed)
        return std::nullopt;
    committed->xmlFromFile = committedXml.offset >= 0 && committedXml.form == 'F';
    if (textLimit != 0
        && (!readText(in, committedXml, textLimit, committed->xmlText)
            || !readText(in, committedXsl, textLimit, committed->xslText)))
        return std::nullopt;
    return committed;
}

}  // namespace recovery
