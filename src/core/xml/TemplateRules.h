// Which template rules match a node of a document, and which one wins, in every mode of a
// stylesheet, read from the compiled stylesheet without running it.
#pragma once

#include "core/text/NodeAddress.h"
#include "core/xml/XmlDocument.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <vector>

struct _xsltTemplate;

namespace xml {

// One alternative of a template rule's match pattern (a union gives one per alternative, each
// with a priority of its own).
struct TemplateRule {
    QString module;      // the file of an imported or included module; empty: the stylesheet
    qsizetype line = 0;  // of the xsl:template start tag, 1-based
    QString pattern;     // this alternative, trimmed
    QString match;       // the whole match attribute
    QString name;        // the template's name, when it has one
    QString mode;        // as written ("{uri}local" for a prefixed one); empty: the default mode
    double priority = 0;
    bool priorityGiven = false;
    // Higher wins: the stylesheet itself has the highest, imports lower ones.
    int precedence = 0;
    int position = 0;  // the template's place among those of its module tree, in document order
    _xsltTemplate* engineTemplate = nullptr;
};

// What the engine does with a node in one mode.
struct ModeMatches {
    QString mode;              // empty: the default mode
    std::vector<int> matches;  // rules (indexes into TemplateRules::rules()) that match, best first
    int winner = -1;           // the winning rule; -1: the built-in rule
    int enginePick = -1;       // the rule the engine's own look-up gives; -1: none
    bool conflict = false;     // another rule of the winner's precedence and priority matches
    bool agrees() const { return winner == enginePick; }
};

// Where a node comes from when the XML pane's text does not hold it.
struct NodeOrigin {
    enum class Kind {
        Pane,        // written in the pane's text
        Entity,      // brought in by a reference to an entity
        DtdDefault,  // an attribute the DTD gives its default value
    };
    Kind kind = Kind::Pane;
    QString entity;      // the reference's name
    QString element;     // a default's: the element its declaration is for
    QString file;        // the entity's (or the DTD's) file; empty: declared in the pane's text
    qsizetype line = 0;  // in that file (or the pane's text); 0: not known
    // A default's: the files of the DTD's external parameter entities, where the declaration
    // may be instead.
    std::vector<QString> modules;
};

struct NodeMatches {
    bool found = false;
    QString kind;  // "要素", "属性", "テキスト", "コメント", "処理命令", "ドキュメント"
    QString name;
    qsizetype line = 0;
    std::vector<ModeMatches> modes;  // the default mode first, then the others by name
};

// The compiled stylesheet and a transformation context over one document, kept so that many
// questions cost only the matching. Lives and dies on the thread that made it, together with the
// document (which must outlive it).
class TemplateRules {
public:
    ~TemplateRules();
    TemplateRules(const TemplateRules&) = delete;
    TemplateRules& operator=(const TemplateRules&) = delete;

    // nullptr, with error set, when the stylesheet does not compile. Creating the context
    // numbers the document's elements once (as a transformation does).
    static std::unique_ptr<TemplateRules> build(const Document& source, const QByteArray& xslUtf8,
                                                const QString& xslPath, QString* error);

    const std::vector<TemplateRule>& rules() const;
    const std::vector<QString>& modes() const;  // "" first

    NodeMatches matchesFor(_xmlNode* node);
    // The engine's own choice for node in modes()[mode]: a template of rules(), or nullptr.
    _xsltTemplate* engineChoice(_xmlNode* node, int mode);
    // Whether a pattern uses key(): the key tables are then made with the context, in
    // keyTablesMs() milliseconds (-1: none made).
    bool usesKeys() const;
    double keyTablesMs() const;

private:
    TemplateRules();
    struct Impl;
    std::unique_ptr<Impl> d;
};

// The default priority of one alternative of a pattern, as XSLT 1.0 gives it: 0 for a QName
// (or processing-instruction with a literal) on the child or attribute axis, -0.25 for
// NCName:*, -0.5 for any other single node test, 0.5 for everything else.
double defaultPriority(const QString& alternative);
// The alternatives of a pattern's union, trimmed, in order.
std::vector<QString> patternAlternatives(const QString& pattern);

// The node a place of the XML pane's text stands for (see editing::nodeAddressAt): child
// indexes from the document down, counting elements, comments, processing instructions and
// runs of text; then an attribute's name. nullptr when the tree has no such node.
_xmlNode* nodeAtAddress(const Document& doc, const std::vector<qsizetype>& path,
                        const QByteArray& attribute);

// The nodes a place of the pane's text stands for: on a reference to an entity, what the
// reference brings in, in document order; on a start tag, the element and then the attributes
// the DTD adds to it; else the one node. Each with where it comes from.
struct NodePlace {
    std::vector<_xmlNode*> nodes;  // empty: the tree has no such node
    std::vector<NodeOrigin> origins;
    size_t preferred = 0;  // the one to show first: a reference's first element
};
NodePlace placeAtAddress(const Document& doc, const editing::NodeAddress& address);
// "要素 name", "属性 name", "テキスト", ... as the dock names a node.
QString nodeLabel(const _xmlNode* node);

}  // namespace xml
