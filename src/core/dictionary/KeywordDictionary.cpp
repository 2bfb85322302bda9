/*
 * Turns a property-list file into keywords, each a title paired with a small serialised record,
 * and later reads single values back out of such a record. A load runs from a path through the
 * parser into keywordsOf, which copies every value it needs, so the parsed file can be dropped
 * afterwards. The record string alone links loading and reading, so both sides must use the same
 * property names.
 */
#include "core/dictionary/KeywordDictionary.h"

#include "core/dictionary/SnippetInsert.h"
#include "core/files/PathHelpers.h"
#include "core/proplist/XMLPropertyLoader.h"

namespace dictionary {

namespace {

// A record loader for a cached keyword: the record always parses, as it was made by a loader.
QString recordProp(const QString& record, const QString& name)
{
    XMLPropertyLoader reader;
    try {
        reader.setXML(record);
        return reader.Prop(name);
    } catch (const PropertyLoaderError&) {
        return QString();
    }
}

bool loadDictionaryFile(XMLPropertyLoader& dict, const QString& path)
{
    try {
        return dict.LoadData(path);
    } catch (const PropertyLoaderError&) {
        // Well-formed, but not a property list (another root behind a declaration).
        return false;
    }
}

std::vector<Keyword> keywordsOf(XMLPropertyLoader& dict)
{
    std::vector<Keyword> keywords;
    XMLPropertyLoader record;
    const QString title = QStringLiteral("title");
    const QString text = QStringLiteral("text");
    const QString description = QStringLiteral("description");
    // Prop reads the current item, so MoveNext comes last, after the title, text and description
    // have been copied.
    while (!dict.EOF_() && dict.HasProp(title)) {
        Keyword k;
        k.title = dict.Prop(title);
        // One loader serves all keywords, so it is given empty text before the next record is
        // built.
        record.setXML(QString());
        record.setProp(title, k.title);
        record.setProp(text, dict.Prop(text));
        record.setProp(description, dict.Prop(description));
        k.record = record.XML();
        keywords.push_back(std::move(k));
        dict.MoveNext();
    }
    return keywords;
}

}  // namespace

QString defaultDictionaryPath(const QString& programFolder)
{
    return programFolder + files::pathSeparator() + QStringLiteral("xsldic.xml");
}

std::optional<std::vector<Keyword>> readDictionary(const QString& path)
{
    XMLPropertyLoader dict;
    dict.setItemsTag(QStringLiteral("xslDictionary"));
    dict.setItemTag(QStringLiteral("keyword"));
    if (!loadDictionaryFile(dict, path))
        return std::nullopt;
    return keywordsOf(dict);
}

std::optional<std::vector<Keyword>> loadAtStartup(
    const QString& programFolder, const std::function<QString(const QString&)>& askLocation)
{
    const QString preset = defaultDictionaryPath(programFolder);
    // A readable file without keywords gives an empty list, not nullopt, so the user is not asked
    // then.
    if (auto keywords = readDictionary(preset))
        return keywords;
    // The user is asked once; a second failure goes back to the caller as nullopt.
    return readDictionary(askLocation(preset));
}

QString descriptionText(const QString& record)
{
    XMLPropertyLoader reader;
    try {
        reader.setXML(record);
        const QString snippet = snippetForDisplay(reader.Prop(QStringLiteral("text")));
        // A description "Loop" with the stored snippet "a", LF, "b" gives "Loop", CR LF, "a", CR
        // LF, "b".
        return reader.Prop(QStringLiteral("description")) + QLatin1String("\r\n") + snippet;
    } catch (const PropertyLoaderError&) {
        return QString();
    }
}

QString snippetOf(const QString& record)
{
    return recordProp(record, QStringLiteral("text"));
}

}  // namespace dictionary
