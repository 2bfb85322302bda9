/*
 * Encodes result text, saves it, and picks the folder its relative URLs resolve against.
 * writeResultFile takes the encoding from resultEncodingName, encodes with encodeResultText and
 * leaves the writing to recovery::safeWrite. The two encoders hand over to each other: Unicode
 * encodings are made from a QString by QStringEncoder, while outside Windows the others go from
 * UTF-8 through text::CodePage.
 */
#include "core/transform/ResultFile.h"

#include "core/io/SafeWrite.h"
#include "core/text/CodePage.h"

#include <QFileInfo>
#include <QStringConverter>
#include <QStringEncoder>

#ifdef _WIN32
#include <windows.h>
#else
#include <langinfo.h>
#endif

namespace transform {

namespace {

const QByteArray kUtf8("UTF-8");

// Latin1 and System fall to the default, so outside Windows encodeResultUtf8 takes them to
// CodePage instead of QStringEncoder.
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

}  // namespace

QByteArray resultEncodingFor(const QByteArray& codeset)
{
    // Upper case serves the comparisons only: "sjis" gives CP932, while " eucJP " comes back
    // trimmed but in its own case.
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
    // An active code page of 932 becomes "CP932", which resultEncodingFor returns unchanged.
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
#endif
    return encodeResultUtf8(text.toUtf8(), encoding);
}

QByteArray encodeResultUtf8(const QByteArray& utf8, const QByteArray& encoding)
{
    const std::optional<QStringConverter::Encoding> known =
        QStringConverter::encodingForName(encoding.constData());
    if (known && *known == QStringConverter::Utf8)
        return utf8;
    bool viaText = known && isUnicode(*known);
#ifdef _WIN32
    viaText = viaText || encoding == resultEncodingName();
#else
    if (!viaText) {
        text::CodePage page(encoding);
        QByteArray out;
        if (page.encode(utf8, out))
            return out;
    }
#endif
    // This cannot go back and forth without end: viaText is true only for encodings that
    // encodeResultText handles itself, the Unicode ones and, on Windows, resultEncodingName().
    // When it is false and no code page encoded the text, the UTF-8 goes out as it came.
    return viaText ? encodeResultText(QString::fromUtf8(utf8), encoding) : utf8;
}

bool isKnownEncoding(const QByteArray& encoding)
{
    if (encoding.isEmpty())
        return false;
    if (QStringConverter::encodingForName(encoding.constData()))
        return true;
#ifdef _WIN32
    return encoding == resultEncodingName();
#else
    return text::CodePage(encoding).isValid();
#endif
}

ResultFileStatus writeResultFile(const QString& path, const QString& text)
{
    // The line end is appended before encoding, so it passes through the same encoder as the text.
    const QByteArray bytes = encodeResultText(text + QLatin1String("\r\n"), resultEncodingName());
    const recovery::WriteResult written = recovery::safeWrite(path, bytes);
    if (!written.ok)
        return {false, written.description};
    return {true, QString()};
}

QString resultBaseFolder(const QString& savedResultPath, const QString& xmlPath,
                         const QString& xslPath, const QString& programFolder)
{
    // The first path that is not empty decides: with no saved result and /a/in.xml as the
    // document, the folder is /a, whatever the stylesheet's path. programFolder is returned as
    // given, not made absolute.
    for (const QString& file : {savedResultPath, xmlPath, xslPath}) {
        if (!file.isEmpty())
            return QFileInfo(file).absolutePath();
    }
    return programFolder;
}

}  // namespace transform
