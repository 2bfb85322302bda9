/*
 * Writes a snapshot as one file in one piece and reads it back, and also routes the journal form
 * to its own reader. writeSnapshot streams the fields in a fixed order into a QSaveFile. Both read
 * functions end in readSnapshotStart, which looks at the eight magic bytes and then either hands
 * the open file to readJournal or parses it here. The helpers read and write at the device's
 * current position, so the order of the calls is the file layout, and writer and reader have to
 * change together.
 */
#include "core/recovery/RecoveryFile.h"

#include "core/recovery/RecoveryJournal.h"

#include <QFile>
#include <QSaveFile>
#include <QSysInfo>
#include <QtEndian>

#include <algorithm>
#include <vector>

namespace recovery {

namespace {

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
    // On a little-endian machine the string's own memory already has the file's layout and goes
    // out in one call. Otherwise it is swapped through a buffer of 65536 units: 100000 units go
    // out as 65536 and then 34464.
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

// Reads at most limit units of the string (all when limit < 0) and skips the rest.
bool readString(QIODevice& in, QString* s, qint64 limit = -1)
{
    qint64 count = 0;
    if (!readInt(in, count) || count < 0)
        return false;
    const qint64 bytes = count * qint64(sizeof(char16_t));
    // A damaged count must not make us allocate what the file cannot hold.
    if (count > (in.size() - in.pos()) / qint64(sizeof(char16_t)))
        return false;
    // Without a target the string is passed over, but its length has been checked, so a file cut
    // short is still refused.
    if (!s)
        return in.skip(bytes) == bytes;
    // What lies behind the limit is skipped so that the device stands at the next field. With 1000
    // units stored and a limit of 200, 400 bytes are read and 1600 skipped.
    const qint64 kept = limit < 0 ? count : std::min(count, limit);
    const qint64 keptBytes = kept * qint64(sizeof(char16_t));
    QString text(qsizetype(kept), Qt::Uninitialized);
    if (in.read(reinterpret_cast<char*>(text.data()), keptBytes) != keptBytes
        || in.skip(bytes - keptBytes) != bytes - keptBytes)
        return false;
    if constexpr (QSysInfo::ByteOrder != QSysInfo::LittleEndian)
        qFromLittleEndian<char16_t>(text.utf16(), text.size(), text.data());
    *s = std::move(text);
    return true;
}

}  // namespace

bool writeSnapshot(const QString& path, const Snapshot& s)
{
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly))
        return false;
    const bool written = out.write(kMagic, sizeof kMagic) == qint64(sizeof kMagic)
        && writeInt(out, s.savedAt) && writeString(out, s.xmlPath) && writeString(out, s.xslPath)
        && writeString(out, s.xmlText) && writeString(out, s.xslText)
        && out.write(kEnd, sizeof kEnd) == qint64(sizeof kEnd);
    // The file that was at path before stays as it was; only commit() puts the new one in its
    // place.
    if (!written) {
        out.cancelWriting();
        return false;
    }
    return out.commit();
}

std::optional<Snapshot> readSnapshot(const QString& path, bool withTexts)
{
    return readSnapshotStart(path, withTexts ? -1 : 0);
}

std::optional<Snapshot> readSnapshotStart(const QString& path, qsizetype textLimit)
{
    const bool withTexts = textLimit != 0;
    QFile in(path);
    if (!in.open(QIODevice::ReadOnly))
        return std::nullopt;
    char magic[sizeof kMagic];
    if (in.read(magic, sizeof magic) != qint64(sizeof magic))
        return std::nullopt;
    // The magic is already consumed here: readJournal goes on from byte 8.
    if (isJournalMagic(magic))
        return readJournal(in, textLimit);
    if (!std::equal(magic, magic + sizeof magic, kMagic))
        return std::nullopt;
    Snapshot s;
    if (!readInt(in, s.savedAt) || !readString(in, &s.xmlPath) || !readString(in, &s.xslPath)
        || !readString(in, withTexts ? &s.xmlText : nullptr, textLimit)
        || !readString(in, withTexts ? &s.xslText : nullptr, textLimit))
        return std::nullopt;
    // Checked even when the texts were skipped: a missing end mark, or bytes behind it, make the
    // file no snapshot.
    char end[sizeof kEnd];
    if (in.read(end, sizeof end) != qint64(sizeof end) || !std::equal(end, end + sizeof end, kEnd)
        || !in.atEnd())
        return std::nullopt;
    return s;
}

}  // namespace recovery
