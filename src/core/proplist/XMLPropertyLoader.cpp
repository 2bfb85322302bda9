#include "core/proplist/XMLPropertyLoader.h"

#include "core/proplist/modFunc.h"

#include <QLocale>

#include <limits>
#include <unordered_set>
#include <utility>

namespace {

const QString kSourceExProperty = QStringLiteral("ExProperty");

[[noreturn]] void throwInvalidName()
{
    // The engine creates no element of a name that XML does not allow; going on without it
    // would drop a write, or the members that AddData moves, without a word.
    throw PropertyLoaderError(QString(), QStringLiteral("指定した名前は要素名に使えません。"));
}

QString loadFailedText()
{
    return QStringLiteral("拡張プロパティの読み込みに失敗しました。");
}

// The elements that "//itemsTag/itemTag" selects (or "//itemsTag" when itemTag is empty), in
// document order. Names are compared as nodeName, exactly like the root-name test of the
// assignment, so both always agree, whatever characters a tag holds (an XPath expression built
// from the tags would read prefixes and default namespaces differently, or not parse at all).
std::vector<xml::Node> selectItems(const xml::Document& doc, const QString& itemsTag,
                                   const QString& itemTag)
{
    std::vector<xml::Node> found;
    const xml::Node root = doc.documentElement();
    if (root.isNull())
        return found;

    // Pre-order walk with an explicit stack: the visiting order is document order.
    struct Frame {
        std::vector<xml::Node> children;
        std::size_t next = 0;
        bool parentIsItems = false;
    };
    auto visit = [&](const xml::Node& element, bool parentIsItems) {
        const QString name = element.nodeName();
        if (itemTag.isEmpty() ? name == itemsTag : (parentIsItems && name == itemTag))
            found.push_back(element);
        return name == itemsTag;
    };

    std::vector<Frame> stack;
    stack.push_back({root.children(), 0, visit(root, false)});
    while (!stack.empty()) {
        Frame& top = stack.back();
        if (top.next == top.children.size()) {
            stack.pop_back();
            continue;
        }
        const xml::Node node = top.children[top.next++];
        if (!node.isElement())
            continue;
        const bool isItems = visit(node, top.parentIsItems);
        std::vector<xml::Node> grandChildren = node.children();
        if (!grandChildren.empty())
            stack.push_back({std::move(grandChildren), 0, isItems});  // invalidates top
    }
    return found;
}

bool hasElementChild(const xml::Node& node)
{
    for (const xml::Node& c : node.children())
        if (c.isElement())
            return true;
    return false;
}

// Handles of every node below node.
std::unordered_set<const void*> descendantsOf(const xml::Node& node)
{
    std::unordered_set<const void*> seen;
    std::vector<xml::Node> pending = node.children();
    while (!pending.empty()) {
        const xml::Node n = pending.back();
        pending.pop_back();
        seen.insert(n.handle());
        for (const xml::Node& c : n.children())
            pending.push_back(c);
    }
    return seen;
}

QString variantText(const QVariant& value)
{
    if (!value.isValid() || value.isNull())
        return QString();
    switch (value.typeId()) {
    case QMetaType::Double:
        return QString::number(value.toDouble(), 'g', QLocale::FloatingPointShortest);
    case QMetaType::Float:
        return QString::number(value.toFloat(), 'g', QLocale::FloatingPointShortest);
    default:
        return value.toString();
    }
}

}  // namespace

PropertyLoaderError::PropertyLoaderError(QString source, QString description)
    : m_source(std::move(source)), m_description(std::move(description))
{
    m_what = m_source.isEmpty() ? m_description.toUtf8()
                                : (m_source + QStringLiteral(": ") + m_description).toUtf8();
}

const char* PropertyLoaderError::what() const noexcept
{
    return m_what.constData();
}

XMLPropertyLoader::XMLPropertyLoader() = default;
XMLPropertyLoader::~XMLPropertyLoader() = default;

QString XMLPropertyLoader::ItemsTag() const
{
    return mstrItemsTag;
}

void XMLPropertyLoader::setItemsTag(const QString& s)
{
    if (!s.isEmpty())
        mstrItemsTag = s;
}

QString XMLPropertyLoader::ItemTag() const
{
    return mstrItemTag;
}

void XMLPropertyLoader::setItemTag(const QString& s)
{
    if (!s.isEmpty())
        mstrItemTag = s;
}

QString XMLPropertyLoader::XML() const
{
    if (!mobjDoc)
        return QString();
    const xml::Node root = mobjDoc->documentElement();
    if (root.isNull() || root.child(0).isNull())
        return QString();
    // The root's own markup, not the document's: whatever the engine writes in front of the
    // root (a declaration) must not end up in the text form.
    return modFunc::StripOuterElement(root.xml());
}

void XMLPropertyLoader::MoveNext()
{
    if (mlngIndex < std::numeric_limits<qsizetype>::max())
        ++mlngIndex;
    selectCurrent();
}

bool XMLPropertyLoader::EOF_() const
{
    return mlngIndex >= itemCount();
}

void XMLPropertyLoader::MovePrevious()
{
    if (mlngIndex >= 0)
        --mlngIndex;
    selectCurrent();
}

bool XMLPropertyLoader::BOF() const
{
    return mlngIndex < 0;
}

// A failed assignment leaves an empty document (no root) and an empty item list: EOF is true,
// property access raises the BOF/EOF error, XML and GetText give "", and AddData starts a new
// record. Nothing refers to the former document any more.
void XMLPropertyLoader::setXML(const QString& value)
{
    mlngIndex = 0;
    const QString itemsPath = QStringLiteral("//") + mstrItemsTag;
    const QString listPath = itemsPath + u'/' + mstrItemTag;

    auto fail = [this](const QString& description) {
        setCurrent(xml::Node());
        mobjItems.clear();
        mblnHasItems = true;
        mobjDoc = std::make_unique<xml::Document>();
        throw PropertyLoaderError(kSourceExProperty, description);
    };

    auto doc = std::make_unique<xml::Document>();
    QString path;
    {
        xml::Document probe;
        if (!probe.loadXML(value, xml::ParseMode::RoundTrip)) {
            const QString chosen = modFunc::WrapInElement(value, mstrItemsTag, false);
            path = itemsPath;
            if (!doc->loadXML(chosen, xml::ParseMode::RoundTrip))
                fail(loadFailedText() + QStringLiteral("\r\n") + doc->parseError().reason);
            const xml::Node first = doc->documentElement().child(0);
            if (!first.isNull() && first.nodeName() == mstrItemTag)
                path = listPath;
            // doc already holds the chosen text; parsing it again would give the same tree.
        } else {
            const xml::Node root = probe.documentElement();
            QString chosen;
            if (root.nodeName() == mstrItemsTag) {
                chosen = root.xml();
                path = listPath;
            } else {
                chosen = modFunc::WrapInElement(value, mstrItemsTag, false);
                path = itemsPath;
            }
            if (!doc->loadXML(chosen, xml::ParseMode::RoundTrip))
                fail(loadFailedText());
        }
    }

    std::vector<xml::Node> items = path == listPath ? selectItems(*doc, mstrItemsTag, mstrItemTag)
                                                    : selectItems(*doc, mstrItemsTag, QString());
    // The nodes of the former document go before the document itself.
    setCurrent(xml::Node());
    mobjItems = std::move(items);
    mobjDoc = std::move(doc);
    mblnHasItems = true;
    mstrItemPath = path;
    selectCurrent();
}

QString XMLPropertyLoader::Prop(const QString& pstrName)
{
    const qsizetype index = PropIndex(pstrName);
    return mobjProps[static_cast<std::size_t>(index)].text();
}

void XMLPropertyLoader::setProp(const QString& pstrName, const QVariant& value)
{
    const qsizetype index = PropIndex(pstrName);
    const QString text = variantText(value);
    xml::Node prop = mobjProps[static_cast<std::size_t>(index)];
    // Setting the text takes the property's former content out of the document. Items nested in
    // it (items are selected anywhere in the document) go out of the item list with it, so that
    // no move lands on an item that is no longer part of the document. They all come after the
    // current item, so the cursor keeps its item.
    if (mobjItems.size() > 1 && hasElementChild(prop)) {
        const auto doomed = descendantsOf(prop);
        std::erase_if(mobjItems, [&](const xml::Node& n) { return doomed.contains(n.handle()); });
    }
    prop.setText(text);  // the property node itself stays: the child list is unchanged
}

QString XMLPropertyLoader::GetPropName(qsizetype plngIndex)
{
    currentItemCheck();
    const std::vector<xml::Node>& props = currentProps();
    if (plngIndex < 0 || plngIndex >= static_cast<qsizetype>(props.size()))
        return QString();
    return props[static_cast<std::size_t>(plngIndex)].nodeName();
}

qsizetype XMLPropertyLoader::GetPropCnt()
{
    currentItemCheck();
    return static_cast<qsizetype>(currentProps().size());
}

bool XMLPropertyLoader::HasProp(const QString& pstrName)
{
    currentItemCheck();
    currentProps();
    return !pstrName.isEmpty() && mPropPositions.contains(pstrName);
}

bool XMLPropertyLoader::AddData()
{
    // A loader without a usable document (never assigned, or after a failed assignment)
    // starts from an empty record.
    if (!mblnHasItems || !mobjDoc || mobjDoc->documentElement().isNull())
        setXML(QString());

    xml::Node root = mobjDoc->documentElement();
    xml::Node newItem = mobjDoc->createElement(mstrItemTag);
    if (newItem.isNull())
        throwInvalidName();
    mstrItemPath = QStringLiteral("//") + mstrItemsTag + u'/' + mstrItemTag;
    const bool holdsItems = !selectItems(*mobjDoc, mstrItemsTag, mstrItemTag).empty();

    bool appendItem = true;
    if (!holdsItems) {
        // A record is a single item, the root itself: its elements move into the new first
        // item, which keeps them as that item's properties. A root named ItemsTag that held no
        // items (a list of none) has no former item: its elements were never properties, so
        // they stay where they are and the new item is simply appended.
        const bool record =
            !mobjItems.empty() && mobjItems.front() == root && root.nodeName() == mstrItemsTag;
        std::vector<xml::Node> members;
        if (record) {
            for (const xml::Node& child : root.children())
                if (child.isElement())
                    members.push_back(child);
        }
        xml::Node first = root.appendChild(newItem);
        for (const xml::Node& member : members)
            first.appendChild(root.removeChild(member));
        appendItem = !members.empty();
    }
    if (appendItem)
        root.appendChild(holdsItems ? newItem : mobjDoc->createElement(mstrItemTag));

    setCurrent(xml::Node());
    mobjItems = selectItems(*mobjDoc, mstrItemsTag, mstrItemTag);
    MoveTo(itemCount() - 1);
    return false;
}

bool XMLPropertyLoader::MoveTo(qsizetype plngIndex)
{
    mlngIndex = plngIndex;
    selectCurrent();
    return !mobjCurrent.isNull();
}

xml::SaveResult XMLPropertyLoader::SaveData(const QString& pstrPath)
{
    // Without a document this saves what an empty document saves.
    if (!mobjDoc)
        return xml::Document().save(pstrPath);
    return mobjDoc->save(pstrPath);
}

// A file that cannot be loaded leaves the loader as it was (an empty record on a loader that
// held nothing yet): the file is read into a document of its own first.
bool XMLPropertyLoader::LoadData(const QString& pstrPath)
{
    if (!mobjDoc)
        setXML(QString());
    xml::Document file;
    if (!file.load(pstrPath, xml::ParseMode::RoundTrip))
        return false;
    const QString markup = file.xml();
    file = xml::Document();
    setXML(markup);
    return true;
}

void XMLPropertyLoader::NewLineText(const QString& value)
{
    QString t = modFunc::StripOuterElement(modFunc::WrapInElement(value, mstrItemsTag, true));
    t.replace(QStringLiteral("\r\n"),
              QStringLiteral("</") + mstrItemTag + QStringLiteral("><") + mstrItemTag + u'>');
    t = modFunc::WrapInElement(modFunc::WrapInElement(t, mstrItemTag, false), mstrItemsTag, false);
    setXML(t);
}

QString XMLPropertyLoader::GetText() const
{
    return mobjDoc ? mobjDoc->text() : QString();
}

qsizetype XMLPropertyLoader::itemCount() const
{
    return static_cast<qsizetype>(mobjItems.size());
}

qsizetype XMLPropertyLoader::PropIndex(const QString& pstrName)
{
    currentItemCheck();
    if (pstrName.isEmpty())
        throw PropertyLoaderError(QString(), QStringLiteral("指定した名前が空白です。"));
    currentProps();
    if (const auto found = mPropPositions.constFind(pstrName); found != mPropPositions.cend())
        return found.value();
    xml::Node element = mobjDoc->createElement(pstrName);
    if (element.isNull())
        throwInvalidName();
    mobjCurrent.appendChild(element);
    const auto index = static_cast<qsizetype>(mobjProps.size());
    mobjProps.push_back(element);
    mPropPositions.insert(pstrName, index);
    return index;
}

void XMLPropertyLoader::currentItemCheck()
{
    if (!mobjCurrent.isNull())
        return;
    // Only a loader that never completed an assignment gets its empty record here.
    if (!mblnHasItems) {
        setXML(QString());
        if (!mobjCurrent.isNull())
            return;
    }
    throw PropertyLoaderError(QString(), QStringLiteral("BOF/EOFの可能性があります"));
}

void XMLPropertyLoader::selectCurrent()
{
    if (mlngIndex >= 0 && mlngIndex < itemCount())
        setCurrent(mobjItems[static_cast<std::size_t>(mlngIndex)]);
    else
        setCurrent(xml::Node());
}

void XMLPropertyLoader::setCurrent(xml::Node item)
{
    mobjCurrent = item;
    mobjProps.clear();
    mPropPositions.clear();
    mblnPropsTaken = false;
}

const std::vector<xml::Node>& XMLPropertyLoader::currentProps()
{
    if (!mblnPropsTaken) {
        mobjProps = mobjCurrent.children();
        mPropPositions.reserve(static_cast<qsizetype>(mobjProps.size()));
        for (std::size_t i = 0; i < mobjProps.size(); ++i) {
            const QString name = mobjProps[i].nodeName();
            if (!mPropPositions.contains(name))  // the first child of a name wins
                mPropPositions.insert(name, static_cast<qsizetype>(i));
        }
        mblnPropsTaken = true;
    }
    return mobjProps;
}
