#include "core/transform/ResultFile.h"

#include "core/recovery/SafeWrite.h"

#include <QFileInfo>
#include <QStringConverter>
#include <QStringEncoder>

#include <cerrno>

#ifdef _WIN32
#include <windows.h>
#else
#include <iconv.h>
#include <langinfo.h>
#endif

namespace transform {

namespace {

const QByteArray kUtf8("UTF-8");

bool isUnicode(QStringConverter::Encoding e)
{
    switch (e) {
    case QStringConverter::Utf8:
    case QStringConverter::Utf16:
    case QStringConverter::Utf16LE:
    case QStringConverter::Utf16BE:
    case QStringConverter::Utf32:
    case QStringConverter::Utf32LE:
    case QStringConverter::Utf32BE:
        return true;
    default:
        return false;
    }
}

QByteArray reference(char32_t codePoint)
{
    return "&#" + QByteArray::number(quint32(codePoint)) + ';';
}

#ifndef _WIN32
// One character of valid UTF-8 (QString::toUtf8 gives nothing else): its code point and length.
char32_t decodeUtf8(const unsigned char* p, size_t left, size_t& length)
{
    const unsigned char lead = p[0];
    length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    if (length > left)
        length = left;
    char32_t cp = length == 1 ? lead : lead & (0x3F >> (length - 1));
    for (size_t i = 1; i < length; ++i)
        cp = (cp << 6) | (p[i] & 0x3F);
    return cp;
}

class Iconv {
public:
    explicit Iconv(const QByteArray& to) : m_cd(iconv_open(to.constData(), "UTF-8")) { }
    ~Iconv()
    {
        if (ok())
            iconv_close(m_cd);
    }
    Iconv(const Iconv&) = delete;
    Iconv& operator=(const Iconv&) = delete;
    bool ok() const { return m_cd != reinterpret_cast<iconv_t>(-1); }

    // Converts as much of the input as it can into out (growing it); the errno that stopped
    // it, 0 when all went through. A null input writes the end of a shift state.
    int convert(const char*& in, size_t& inLeft, QByteArray& out, qsizetype& used)
    {
        for (;;) {
            if (out.size() - used < 16)
                out.resize(out.size() * 2 + 64);
            char* outp = out.data() + used;
            size_t outLeft = size_t(out.size() - used);
            char* inp = const_cast<char*>(in);
            const size_t r = in ? iconv(m_cd, &inp, &inLeft, &outp, &outLeft)
                                : iconv(m_cd, nullptr, nullptr, &outp, &outLeft);
            const int err = r == size_t(-1) ? errno : 0;
            if (in)
                in = inp;
            used = outp - out.data();
            if (err != E2BIG)
                return err;
        }
    }

private:
    iconv_t m_cd;
};

bool encodeWithIconv(const QString& text, const QByteArray& encoding, QByteArray& out)
{
    Iconv cd(encoding);
    if (!cd.ok())
        return false;
    const QByteArray utf8 = text.toUtf8();
    const char* in = utf8.constData();
    size_t inLeft = size_t(utf8.size());
    out = QByteArray(utf8.size() + 16, Qt::Uninitialized);
    qsizetype used = 0;
    while (inLeft > 0) {
        const int err = cd.convert(in, inLeft, out, used);
        if (err == 0)
            break;
        if (err != EILSEQ && err != EINVAL)
            return false;
        // Not representable: the character's reference, itself plain ASCII, goes through the
        // same conversion so that a shift state ends properly in front of it.
        size_t length = 0;
        const char32_t cp = decodeUtf8(reinterpret_cast<const unsigned char*>(in), inLeft, length);
        const QByteArray ref = reference(cp);
        const char* refIn = ref.constData();
        size_t refLeft = size_t(ref.size());
        if (cd.convert(refIn, refLeft, out, used) != 0)
            return false;
        in += length;
        inLeft -= length;
    }
    const char* none = nullptr;
    size_t zero = 0;
    if (cd.convert(none, zero, out, used) != 0)
        return false;
    out.truncate(used);
    return true;
}
#endif

}  // namespace

QByteArray resultEncodingFor(const QByteArray& codeset)
{
    const QByteArray name = codeset.trimmed().toUpper();
    if (name.isEmpty() || name == "ANSI_X3.4-1968" || name == "ASCII" || name == "US-ASCII"
        || name == "646" || name == "POSIX")
        return kUtf8;
    if (name == "SHIFT_JIS" || name == "SHIFT-JIS" || name == "SJIS" || name == "MS_KANJI"
        || name == "CSSHIFTJIS" || name == "WINDOWS-31J")
        return QByteArrayLiteral("CP932");
    return codeset.trimmed();
}

QByteArray resultEncodingName()
{
#ifdef _WIN32
    return resultEncodingFor("CP" + QByteArray::number(uint(GetACP())));
#else
    // QApplication has run setlocale(LC_ALL, ""), so this is the user's locale.
    return resultEncodingFor(QByteArray(nl_langinfo(CODESET)));
#endif
}

QByteArray encodeResultText(const QString& text, const QByteArray& encoding)
{
    const std::optional<QStringConverter::Encoding> known =
        QStringConverter::encodingForName(encoding.constData());
    if (known && isUnicode(*known)) {
        QStringEncoder encoder(*known);
        return encoder.encode(text);
    }
#ifdef _WIN32
    if (encoding == resultEncodingName()) {
        QStringEncoder encoder(QStringConverter::System);
        return encoder.encode(text);
    }
#else
    QByteArray out;
    if (encodeWithIconv(text, encoding, out))
        return out;
#endif
    return text.toUtf8();
}

ResultFileStatus writeResultFile(const QString& path, const QString& text)
{
    const QByteArray bytes = encodeResultText(text + QLatin1String("\r\n"), resultEncodingName());
    const recovery::WriteResult written = recovery::safeWrite(path, bytes);
    if (!written.ok)
        return {false, written.description};
    return {true, QString()};
}

QString resultBaseFolder(const QString& savedResultPath, const QString& xmlPath,
                         const QString& xslPath, const QString& programFolder)
{
    for (const QString& file : {savedResultPath, xmlPath, xslPath}) {
        if (!file.isEmpty())
            return QFileInfo(file).absolutePath();
    }
    return programFolder;
}

}  // namespace transform
