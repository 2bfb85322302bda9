// Writing the result window's text to a file.
#pragma once

#include <QByteArray>
#include <QString>

namespace transform {

struct ResultFileStatus {
    bool ok = true;
    QString description;
};

// The encoding the result is saved in: the system's legacy code page (on POSIX the locale's
// character set).
QByteArray resultEncodingName();

// The encoding written for a locale character set name: an ASCII-only (or unknown) set gives
// UTF-8, since the result rarely is plain ASCII; Shift_JIS in any spelling gives CP932, which
// Japanese files mean by it.
QByteArray resultEncodingFor(const QByteArray& codeset);

// text in encoding, without a byte order mark. A character the encoding cannot represent, or
// represents only by a look-alike that reads back as another character, is written as a
// decimal character reference "&#NNNN;": the result is normally HTML or XML that names this
// encoding, where the reference reads back as the very character. An encoding that the system
// does not know gives UTF-8.
QByteArray encodeResultText(const QString& text, const QByteArray& encoding);
// The same for a text held as UTF-8 (the engine's output), which is returned as it is when
// encoding is UTF-8.
QByteArray encodeResultUtf8(const QByteArray& utf8, const QByteArray& encoding);

// Whether encodeResultText knows encoding by that name.
bool isKnownEncoding(const QByteArray& encoding);

// Writes text followed by one CR LF, in resultEncodingName(), without a byte order mark; a
// failed write leaves a former file as it was and describes the system's reason.
ResultFileStatus writeResultFile(const QString& path, const QString& text);

// The folder that relative URLs of a shown result resolve against: the saved result file's,
// else the XML document's, else the stylesheet's, else the program folder. Empty paths stand
// for "none".
QString resultBaseFolder(const QString& savedResultPath, const QString& xmlPath,
                         const QString& xslPath, const QString& programFolder);

}  // namespace transform
