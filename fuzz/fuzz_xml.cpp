// The facade's loadXML -> xml -> loadXML round trip: what the pane shows after opening a
// document parses again, to the same markup; a failed parse says where.
#include "FuzzCommon.h"

#include "core/xml/XmlDocument.h"

#include <QByteArray>

#include <cstdint>

namespace {

QString lineBreaksAsLf(QString s)
{
    return s.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(u'\r', u'\n');
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzing::quiet();
    xml::initEngine();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    // The first byte picks the parse mode and the way in; the rest is the text.
    const uint8_t how = data[0];
    const QByteArray bytes(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    const xml::ParseMode mode = (how & 1) ? xml::ParseMode::Transform : xml::ParseMode::RoundTrip;

    xml::Document doc;
    const bool parsed =
        (how & 2) ? doc.loadXML(QString::fromUtf8(bytes), mode) : doc.loadXMLUtf8(bytes, mode);
    if (!parsed) {
        const xml::ParseError& e = doc.parseError();
        FUZZ_CHECK(doc.isEmpty(), QString::fromUtf8(bytes));
        FUZZ_CHECK(!e.reason.isEmpty(), QString::fromUtf8(bytes));
        FUZZ_CHECK(e.line >= 0 && e.linepos >= 0, e.reason);
        FUZZ_CHECK(doc.xml().isEmpty(), e.reason);
        return 0;
    }
    FUZZ_CHECK(!doc.isEmpty() && doc.documentElement().isElement(), QString::fromUtf8(bytes));
    doc.text();

    // The markup keeps a CR in text as a raw CR (the panes' line breaks), which the next parse
    // reads as a line break: apart from that, the markup is a fixed point from the first
    // serialisation on.
    const QString shown = doc.xml();
    xml::Document again;
    FUZZ_CHECK(again.loadXML(shown, mode),
               again.parseError().reason + QStringLiteral("\n---\n") + shown);
    const QString second = again.xml();
    FUZZ_CHECK(lineBreaksAsLf(second) == lineBreaksAsLf(shown),
               shown + QStringLiteral("\n---\n") + second);
    xml::Document third;
    FUZZ_CHECK(third.loadXML(second, mode), third.parseError().reason);
    FUZZ_CHECK(third.xml() == second, second + QStringLiteral("\n---\n") + third.xml());

    // A node's own markup parses on its own too.
    const QString root = doc.documentElement().xml();
    xml::Document alone;
    FUZZ_CHECK(alone.loadXML(root, xml::ParseMode::RoundTrip) || root.contains(u'&'),
               alone.parseError().reason + QStringLiteral("\n---\n") + root);
    return 0;
}
