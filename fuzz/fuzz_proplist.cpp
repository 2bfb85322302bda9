// XMLPropertyLoader: an assigned text, then a sequence of member calls read from the input.
// Only the class error may leave a member; a value written is read back; the cursor and the
// end flags agree after every call.
#include "FuzzCommon.h"

#include "core/proplist/XMLPropertyLoader.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <QDir>
#include <QTemporaryDir>

#include <cstdint>
#include <limits>
#include <memory>
#include <string>

namespace {

std::unique_ptr<QTemporaryDir> g_dir;

// TOLVANE_FUZZ_TRACE=1 prints the calls, for reading a crashing input.
const bool g_trace = qEnvironmentVariableIsSet("TOLVANE_FUZZ_TRACE");

QString traced(const QString& s)
{
    if (g_trace)
        std::fprintf(stderr, "    \"%s\"\n", qUtf8Printable(s));
    return s;
}

QString consumeString(FuzzedDataProvider& in, size_t maxBytes)
{
    const std::string s = in.ConsumeRandomLengthString(maxBytes);
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

// A name with a prefix is refused as a property or item name (it would be written without a
// namespace declaration); saves after one are not checked for a reload.
bool g_prefixedName = false;

// Names that the assigned texts use often, so that calls meet existing properties and items.
QString consumeName(FuzzedDataProvider& in)
{
    static const char* const kNames[] = {"a",
                                         "b",
                                         "name",
                                         "value",
                                         "#text",
                                         "#comment",
                                         "xmlpropertyloader_item",
                                         "xmlpropertyloader_root",
                                         "item",
                                         "items",
                                         "p:q",
                                         "1bad",
                                         "",
                                         "x y",
                                         "日本"};
    const auto pick = in.ConsumeIntegralInRange<size_t>(0, std::size(kNames));
    const QString name =
        traced(pick == std::size(kNames) ? consumeString(in, 16) : QString::fromUtf8(kNames[pick]));
    if (name.contains(u':'))
        g_prefixedName = true;
    return name;
}

// The characters an XML document can hold. Others (U+0000, most C0 controls, U+FFFE, U+FFFF)
// are stored as U+FFFD, so "setProp then Prop reads the value back" only holds without them.
QString xmlCharacters(QString s)
{
    for (QChar& c : s) {
        const char16_t u = c.unicode();
        if ((u < 0x20 && u != u'\t' && u != u'\n' && u != u'\r') || u == 0xFFFE || u == 0xFFFF)
            c = u'?';
    }
    return s;
}

qsizetype consumeIndex(FuzzedDataProvider& in)
{
    switch (in.ConsumeIntegralInRange<int>(0, 5)) {
    case 0:
        return std::numeric_limits<qsizetype>::min();
    case 1:
        return std::numeric_limits<qsizetype>::max();
    default:
        return in.ConsumeIntegralInRange<qsizetype>(-2, 8);
    }
}

QVariant consumeValue(FuzzedDataProvider& in, QString* text)
{
    switch (in.ConsumeIntegralInRange<int>(0, 3)) {
    case 0:
        *text = QString();
        return QVariant();
    case 1: {
        const int n = in.ConsumeIntegral<int>();
        *text = QString::number(n);
        return QVariant(n);
    }
    default: {
        const QString s = traced(xmlCharacters(consumeString(in, 64)));
        *text = s;
        return QVariant(s);
    }
    }
}

void checkCursor(const XMLPropertyLoader& p)
{
    const QString detail = QStringLiteral("cursor %1 of %2").arg(p.cursor()).arg(p.itemCount());
    FUZZ_CHECK(p.EOF_() == (p.cursor() >= p.itemCount()), detail);
    FUZZ_CHECK(p.BOF() == (p.cursor() < 0), detail);
    FUZZ_CHECK(p.itemCount() >= 0, detail);
}

void step(XMLPropertyLoader& p, FuzzedDataProvider& in)
{
    const int call = in.ConsumeIntegralInRange<int>(0, 17);
    if (g_trace)
        std::fprintf(stderr, "call %d (cursor %lld of %lld)\n", call, (long long)p.cursor(),
                     (long long)p.itemCount());
    switch (call) {
    case 0:
        p.setXML(traced(consumeString(in, 512)));
        break;
    case 1:
        p.Prop(consumeName(in));
        break;
    case 2: {
        const QString name = consumeName(in);
        QString text;
        const QVariant value = consumeValue(in, &text);
        p.setProp(name, value);
        // Read back exactly, unless the engine cannot hold the characters (lone surrogates).
        if (QString::fromUtf8(text.toUtf8()) == text) {
            QString back;
            try {
                back = p.Prop(name);
            } catch (const PropertyLoaderError& e) {
                fuzzing::fail("Prop after setProp raised", e.description());
            }
            FUZZ_CHECK(back == text,
                       name + QStringLiteral(": ") + text + QStringLiteral(" -> ") + back);
            FUZZ_CHECK(p.HasProp(name), name);
        }
        break;
    }
    case 3: {
        const qsizetype n = p.GetPropCnt();
        FUZZ_CHECK(n >= 0, QString::number(n));
        const qsizetype i = consumeIndex(in);
        const QString name = p.GetPropName(i);
        FUZZ_CHECK((i >= 0 && i < n) || name.isEmpty(), name);
        break;
    }
    case 4:
        p.HasProp(consumeName(in));
        break;
    case 5:
        // The cursor goes to the last item the item path selects (none when ItemsTag no
        // longer names the root).
        p.AddData();
        FUZZ_CHECK(p.cursor() == p.itemCount() - 1, p.XML());
        break;
    case 6: {
        const qsizetype i = consumeIndex(in);
        const bool on = p.MoveTo(i);
        FUZZ_CHECK(on == (i >= 0 && i < p.itemCount()), QString::number(i));
        break;
    }
    case 7:
        p.MoveNext();
        break;
    case 8:
        p.MovePrevious();
        break;
    case 9:
        p.XML();
        p.GetText();
        break;
    case 10:
        p.NewLineText(traced(consumeString(in, 256)));
        break;
    case 11:
        p.setItemsTag(consumeName(in));
        break;
    case 12:
        p.setItemTag(consumeName(in));
        break;
    case 13: {
        // What SaveData writes, LoadData reads back.
        const QString path = g_dir->filePath(QStringLiteral("list.xml"));
        QFile::remove(path);
        if (p.SaveData(path).ok) {
            const QString before = p.XML();
            XMLPropertyLoader copy;
            copy.setItemsTag(p.ItemsTag());
            copy.setItemTag(p.ItemTag());
            FUZZ_CHECK(copy.LoadData(path) || g_prefixedName, before);
        }
        break;
    }
    case 14: {
        // The text form assigns again.
        const QString markup = p.XML();
        XMLPropertyLoader copy;
        copy.setItemsTag(p.ItemsTag());
        copy.setItemTag(p.ItemTag());
        copy.setXML(markup);
        break;
    }
    case 15:
        p.LoadData(g_dir->filePath(QStringLiteral("missing.xml")));
        break;
    default:
        p.GetPropCnt();
        break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzing::quiet();
    g_dir =
        std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/tolvane-fuzz-XXXXXX"));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider in(data, size);
    XMLPropertyLoader p;
    g_prefixedName = false;
    const QString text = traced(consumeString(in, 2048));
    for (int calls = 0; in.remaining_bytes() > 0 && calls < 64; ++calls) {
        try {
            if (calls == 0)
                p.setXML(text);
            else
                step(p, in);
        } catch (const PropertyLoaderError& e) {
            FUZZ_CHECK(e.number() == PropertyLoaderError::kNumber, e.description());
            FUZZ_CHECK(!e.description().isEmpty(), QString());
        }
        checkCursor(p);
    }
    return 0;
}
