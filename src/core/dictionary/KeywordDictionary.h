// The keyword dictionary: read once at start-up into list entries and cached records.
#pragma once

#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace dictionary {

struct Keyword {
    QString title;
    QString record;  // the title/text/description record in text form
};

// The dictionary beside the executable.
QString defaultDictionaryPath(const QString& programFolder);

// Reads a dictionary file; nullopt when it cannot be read (missing, malformed, or not a
// property list). The list ends at the first keyword without a title.
std::optional<std::vector<Keyword>> readDictionary(const QString& path);

// Start-up: the default path, else the path the user names (askLocation gets the preset path
// and gives back what the input box gave). nullopt: the program is to end.
std::optional<std::vector<Keyword>> loadAtStartup(
    const QString& programFolder, const std::function<QString(const QString&)>& askLocation);

// What the description box shows for a record: description, CR LF, the snippet with CR LF.
QString descriptionText(const QString& record);
// The snippet of a record, as stored (LF line breaks).
QString snippetOf(const QString& record);

}  // namespace dictionary
