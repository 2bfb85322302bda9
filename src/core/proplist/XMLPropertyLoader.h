// An XML document seen as a list of items with named text properties.
#pragma once

#include "core/xml/XmlDocument.h"

#include <QHash>
#include <QString>
#include <QVariant>

#include <cstdint>
#include <exception>
#include <memory>
#include <vector>

// The class error: number 0x80040000 (-2147221504 as signed 32-bit), a source, a description.
class PropertyLoaderError : public std::exception {
public:
    static constexpr std::int32_t kNumber = static_cast<std::int32_t>(0x80040000u);

    PropertyLoaderError(QString source, QString description);
    std::int32_t number() const { return kNumber; }
    const QString& source() const { return m_source; }
    const QString& description() const { return m_description; }
    const char* what() const noexcept override;

private:
    QString m_source;
    QString m_description;
    QByteArray m_what;
};

class XMLPropertyLoader {
public:
    XMLPropertyLoader();
    ~XMLPropertyLoader();
    XMLPropertyLoader(const XMLPropertyLoader&) = delete;
    XMLPropertyLoader& operator=(const XMLPropertyLoader&) = delete;

    QString ItemsTag() const;
    void setItemsTag(const QString& s);
    QString ItemTag() const;
    void setItemTag(const QString& s);

    QString XML() const;
    void MoveNext();
    bool EOF_() const;  // EOF is a macro of <cstdio>
    void MovePrevious();
    bool BOF() const;
    // Normalises value into the property-list layout and holds it. Throws PropertyLoaderError;
    // the loader then holds an empty document and no items (EOF, property access raises
    // BOF/EOF, XML and GetText give "", AddData starts a new record).
    void setXML(const QString& value);

    // Throw PropertyLoaderError without a current item, for an empty name, or when a missing
    // property would need an element of a name that XML does not allow.
    QString Prop(const QString& pstrName);
    // value: text, a number (its decimal text) or an empty/null value ("").
    void setProp(const QString& pstrName, const QVariant& value);
    QString GetPropName(qsizetype plngIndex);
    qsizetype GetPropCnt();
    bool HasProp(const QString& pstrName);
    // On a root named ItemsTag that holds no items the new item is appended and nothing moves.
    bool AddData();
    bool MoveTo(qsizetype plngIndex);
    xml::SaveResult SaveData(const QString& pstrPath);
    // False (missing, unreadable, malformed file) leaves the loader as it was; a loader that held
    // nothing then holds an empty record. Assignment errors pass through.
    bool LoadData(const QString& pstrPath);
    void NewLineText(const QString& value);
    QString GetText() const;

    // For tests and diagnostics.
    QString itemPath() const { return mstrItemPath; }
    qsizetype itemCount() const;
    qsizetype cursor() const { return mlngIndex; }

private:
    qsizetype PropIndex(const QString& pstrName);
    void currentItemCheck();
    void selectCurrent();
    void setCurrent(xml::Node item);
    const std::vector<xml::Node>& currentProps();

    // The held document and the nodes taken from it are replaced together: items and the
    // current item never outlive the document they point into.
    std::unique_ptr<xml::Document> mobjDoc;
    std::vector<xml::Node> mobjItems;
    bool mblnHasItems = false;  // an item list exists (an assignment has completed)
    xml::Node mobjCurrent;      // the current item; null when the cursor is outside the items
    // The current item's children and the position of the first child of each name, taken
    // when first needed. Appends by PropIndex are the only changes to that child list while
    // the item is current, and they update both, so the list stays live.
    std::vector<xml::Node> mobjProps;
    QHash<QString, qsizetype> mPropPositions;
    bool mblnPropsTaken = false;
    qsizetype mlngIndex = 0;
    QString mstrItemPath;
    QString mstrItemsTag = QStringLiteral("xmlpropertyloader_root");
    QString mstrItemTag = QStringLiteral("xmlpropertyloader_item");
};
