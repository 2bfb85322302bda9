// "Which template rules take this node": asked on the transformation worker, over the
// document it keeps for the XML pane's text and a compiled stylesheet kept beside it.
#pragma once

#include "core/text/NodeAddress.h"
#include "core/transform/TransformRunner.h"
#include "core/xml/TemplateRules.h"

#include <QString>

#include <vector>

namespace insight {

// One of the nodes a place of the text stands for (see xml::placeAtAddress).
struct NodeChoice {
    QString label;  // "要素 chapter", "属性 role", ...
    xml::NodeOrigin origin;
};

struct RulesAnswer {
    bool ok = false;
    QString error;                      // why there is no answer (parse failure, no such node)
    xml::NodeMatches node;              // with .found
    xml::NodeOrigin origin;             // of that node
    std::vector<NodeChoice> choices;    // every node the place stands for; node is one of them
    int chosen = 0;
    std::vector<xml::TemplateRule> rules;
    std::vector<QString> modes;
    // Measured on the worker, in milliseconds.
    double contextMs = -1;  // compiling and making the context; -1: the kept one served
    double keyTablesMs = -1;  // of that, the key tables of key() patterns; -1: none made
    double matchMs = 0;       // the question itself
};

// The answer for the node at address of the XML text, on the worker that runs Ctrl+G, waited
// for: choice picks among the nodes the place stands for (-1: the preferred one). xslPath
// resolves the stylesheet's imports, xmlPath the document's entities and DTD (and names the
// document the worker keeps for Ctrl+G).
RulesAnswer rulesForNode(QByteArray xmlUtf8, quint64 xmlGeneration, const QByteArray& xslUtf8,
                         const QString& xslPath, const editing::NodeAddress& address,
                         int choice = -1, const QString& xmlPath = QString());

// The kept stylesheet and context go (freed on the worker): a pane changed.
void forgetRuleContext();

// What the dock says of one matching rule: "適用" for the winner, "競合" for every rule tied
// with it, "エンジンの選択" for the engine's pick among them.
QString describeMatch(const xml::ModeMatches& mode, const std::vector<xml::TemplateRule>& rules,
                      int rule);

}  // namespace insight
