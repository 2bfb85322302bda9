// Writing text in a legacy code page without swapping a character for another.
//
// A code page may write a character it lacks as a look-alike that reads back as a different
// character (code page 932 writes − U+2212 as the bytes of － U+FF0D, 〜 U+301C as those of
// ～ U+FF5E, ¥ as a backslash). A character is kept only when its bytes read back as itself.
#pragma once

#include <QByteArray>

#include <memory>
#include <unordered_map>
#include <vector>

namespace text {

class CodePage {
public:
    // name as the system's converter spells it ("CP932", "EUC-JP", "ISO-8859-1").
    explicit CodePage(const QByteArray& name);
    ~CodePage();
    CodePage(const CodePage&) = delete;
    CodePage& operator=(const CodePage&) = delete;

    // False when the system has no converter for the name.
    bool isValid() const;

    // True when cp, written alone, reads back as cp and nothing else. ASCII always is.
    bool keeps(char32_t cp);

    // utf8 (valid UTF-8) in the code page, each character it does not keep written as the
    // decimal reference "&#NNNN;", which goes through the conversion itself so that a shift
    // state ends in front of it. False when the converter fails.
    bool encode(const QByteArray& utf8, QByteArray& out);

    // bytes in the code page as UTF-8. False when they do not convert: utf8 then holds what
    // did, and failedAt, when given, the offset of the first byte that did not.
    bool decode(const QByteArray& bytes, QByteArray& utf8, qsizetype* failedAt = nullptr);

    // The first character of utf8 that the code page does not keep, or 0.
    char32_t firstNotKept(const char* utf8, qsizetype size);
    // The position of the first character from from on that is not kept (its code point in cp,
    // its length in length), or size.
    qsizetype findNotKept(const char* utf8, qsizetype size, qsizetype from, char32_t& cp,
                          qsizetype& length);

private:
    struct Converters;
    std::unique_ptr<Converters> m_cv;
    std::vector<unsigned char> m_bmp;  // below 0x10000, made on first use: 0 unknown, 1 kept, 2 not
    std::unordered_map<char32_t, bool> m_beyond;
};

}  // namespace text
