/*
 * Converts between UTF-8 and a legacy code page through iconv, writing a character that would not
 * survive the way there and back as a decimal reference. encode asks findNotKept for the next such
 * character, converts the run in front of it, then the reference, and goes on behind it. The
 * verdict comes from keeps, which tries a character in both directions and remembers the answer.
 * These calls change the descriptors and that memory, so one object must not serve two threads at
 * once. On Windows both conversions are refused.
 */
#include "core/text/CodePage.h"

#include <QString>

#include <cerrno>
#include <cstdio>

#ifndef _WIN32
#include <iconv.h>
#endif

namespace text {

namespace {

// One character of valid UTF-8 at p, of which left bytes remain: its code point and length.
char32_t decodeUtf8(const unsigned char* p, qsizetype left, qsizetype& length)
{
    const unsigned char lead = p[0];
    length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    if (length > left)
        length = left;
    // The mask leaves the lead byte's payload: 0x1F, 0x0F or 0x07 for lengths 2, 3 and 4. U+2212
    // is E2 88 92: the lead gives 0x02, the next byte makes it 0x88, the last 0x2212.
    char32_t cp = length == 1 ? lead : lead & (0x3F >> (length - 1));
    for (qsizetype i = 1; i < length; ++i)
        cp = (cp << 6) | (p[i] & 0x3F);
    return cp;
}

}  // namespace

// length is also the loop's step, so on a hit it already belongs to the character found. Without a
// hit cp may still hold the last kept character looked at, so the caller must compare the result
// with size before using cp.
qsizetype CodePage::findNotKept(const char* utf8, qsizetype size, qsizetype from, char32_t& cp,
                                qsizetype& length)
{
    const auto* p = reinterpret_cast<const unsigned char*>(utf8);
    for (qsizetype i = from; i < size; i += length) {
        length = 1;
        if (p[i] < 0x80)
            continue;
        cp = decodeUtf8(p + i, size - i, length);
        if (!keeps(cp))
            return i;
    }
    return size;
}

char32_t CodePage::firstNotKept(const char* utf8, qsizetype size)
{
    char32_t cp = 0;
    qsizetype length = 0;
    // 0 cannot be mistaken for a hit, since U+0000 is ASCII and therefore kept.
    return findNotKept(utf8, size, 0, cp, length) < size ? cp : 0;
}

#ifndef _WIN32

namespace {

// Owns one iconv descriptor; copying is off because two owners would close it twice.
class Iconv {
public:
    Iconv(const char* to, const char* from) : m_cd(iconv_open(to, from)) { }
    ~Iconv()
    {
        if (ok())
            iconv_close(m_cd);
    }
    Iconv(const Iconv&) = delete;
    Iconv& operator=(const Iconv&) = delete;
    bool ok() const { return m_cd != reinterpret_cast<iconv_t>(-1); }
    void reset() { iconv(m_cd, nullptr, nullptr, nullptr, nullptr); }

    // Converts as much of the input as it can into out from used on (growing it); the errno
    // that stopped it, 0 when all went through. A null input writes the end of a shift state.
    int convert(const char*& in, size_t& inLeft, QByteArray& out, qsizetype& used)
    {
        // Each pass starts with at least 16 free bytes, and after E2BIG the loop goes on where
        // iconv stopped. outp is taken anew each time because resize may move the buffer.
        for (;;) {
            if (out.size() - used < 16)
                out.resize(out.size() * 2 + 64);
            char* outp = out.data() + used;
            size_t outLeft = size_t(out.size() - used);
            char* inp = const_cast<char*>(in);
            const size_t r = in ? iconv(m_cd, &inp, &inLeft, &outp, &outLeft)
                                : iconv(m_cd, nullptr, nullptr, &outp, &outLeft);
            // A result above 0 counts irreversible conversions and is no error here; the
            // comparison in keeps is what catches those.
            const int err = r == size_t(-1) ? errno : 0;
            if (in)
                in = inp;
            used = outp - out.data();
            if (err != E2BIG)
                return err;
        }
    }

    // All of in, with the shift state ended; false when any of it does not convert, with out
    // holding what did and failedAt, when given, the offset in in where it stopped.
    bool convertAll(const QByteArray& in, QByteArray& out, qsizetype* failedAt = nullptr)
    {
        // An earlier call that failed may have left the descriptor inside a shift state.
        reset();
        const char* p = in.constData();
        size_t left = size_t(in.size());
        qsizetype used = 0;
        out.resize(in.size() + 16);
        const char* none = nullptr;
        size_t zero = 0;
        // The shift state is ended only once all input went through. A character cut off at the
        // end of in also makes iconv fail, so it is reported and not dropped.
        const bool ok = convert(p, left, out, used) == 0 && convert(none, zero, out, used) == 0;
        out.truncate(used);
        if (!ok && failedAt)
            *failedAt = p - in.constData();
        return ok;
    }

private:
    iconv_t m_cd;
};

}  // namespace

struct CodePage::Converters {
    Iconv to;
    Iconv from;
    Converters(const QByteArray& name) : to(name.constData(), "UTF-8"), from("UTF-8", name) { }
};

CodePage::CodePage(const QByteArray& name) : m_cv(std::make_unique<Converters>(name))
{ }

bool CodePage::isValid() const
{
    // keeps has to read back what it wrote, so one direction alone is not enough.
    return m_cv->to.ok() && m_cv->from.ok();
}

bool CodePage::keeps(char32_t cp)
{
    if (cp < 0x80)
        return true;
    // The table takes 64 KB, spent only when a non-ASCII character below 0x10000 first turns up.
    if (cp < 0x10000 && m_bmp.empty())
        m_bmp.assign(0x10000, 0);
    unsigned char* known = cp < 0x10000 ? &m_bmp[cp] : nullptr;
    if (known && *known)
        return *known == 1;
    if (!known) {
        const auto found = m_beyond.find(cp);
        if (found != m_beyond.end())
            return found->second;
    }
    const QByteArray one = QString::fromUcs4(&cp, 1).toUtf8();
    QByteArray encoded, decoded;
    // Conversion without an error is not enough: in code page 932 U+2212 goes in as E2 88 92 and
    // comes back as EF BC 8D, so the bytes differ and it is not kept.
    const bool kept = isValid() && m_cv->to.convertAll(one, encoded)
        && m_cv->from.convertAll(encoded, decoded) && decoded == one;
    if (known)
        *known = kept ? 1 : 2;
    else
        m_beyond.emplace(cp, kept);
    return kept;
}

// On a false return out may be left partly filled and untrimmed, so it is of use only after true.
bool CodePage::encode(const QByteArray& utf8, QByteArray& out)
{
    if (!isValid())
        return false;
    // Runs of kept characters and the references between them, through one conversion state.
    Iconv& cd = m_cv->to;
    cd.reset();
    const char* const data = utf8.constData();
    const qsizetype n = utf8.size();
    out.resize(n + 16);
    qsizetype used = 0;
    for (qsizetype from = 0;;) {
        char32_t cp = 0;
        qsizetype length = 0;
        // keeps, reached from here, resets and uses this same descriptor, so the search must be
        // over before the run it delimits is converted.
        const qsizetype at = findNotKept(data, n, from, cp, length);
        const char* run = data + from;
        size_t runLeft = size_t(at - from);
        if (cd.convert(run, runLeft, out, used) != 0)
            return false;
        if (at == n)
            break;
        char ref[16];
        const char* r = ref;
        // U+1F600 becomes "&#128512;"; the longest reference, "&#1114111;", has 10 characters and
        // fits the buffer.
        size_t refLeft = size_t(std::snprintf(ref, sizeof ref, "&#%u;", uint(cp)));
        if (cd.convert(r, refLeft, out, used) != 0)
            return false;
        from = at + length;
    }
    const char* none = nullptr;
    size_t zero = 0;
    if (cd.convert(none, zero, out, used) != 0)
        return false;
    out.truncate(used);
    return true;
}

bool CodePage::decode(const QByteArray& bytes, QByteArray& utf8, qsizetype* failedAt)
{
    // Without a valid converter neither utf8 nor failedAt is touched.
    return isValid() && m_cv->from.convertAll(bytes, utf8, failedAt);
}

#else  // the Windows build writes through the system's own conversion

struct CodePage::Converters { };

CodePage::CodePage(const QByteArray&)
{ }

bool CodePage::isValid() const
{
    return false;
}

bool CodePage::keeps(char32_t cp)
{
    // findNotKept therefore stops at the first non-ASCII character here.
    return cp < 0x80;
}

bool CodePage::encode(const QByteArray&, QByteArray&)
{
    return false;
}

bool CodePage::decode(const QByteArray&, QByteArray&, qsizetype*)
{
    return false;
}

#endif

// Defaulted here because the header only declares Converters, and unique_ptr needs the complete
// type to delete it.
CodePage::~CodePage() = default;

}  // namespace text
