// "Which template rules take this node": asked on the transformation worker, over the
// document it keeps for the XML pane's text and a compiled stylesheet kept beside it.
#pragma once

#include "core/text/NodeAddress.h"
#include "core/transform/TransformRunner.h"
#include "core/xml/TemplateRules.h"

#include <QString>

#include <vector>

namespace insight {

struct RulesAnswer {
    bool ok = false;
    QString error;                      // why there is no answer (parse failure, no such node)
    xml::NodeMatches node;              // with .found
    std::vector<xml::TemplateRule> rules;
    std::vector<QString> modes;
    // Measured on the worker, in milliseconds.
    double contextMs = -1;  // compiling and making the context; -1: the kept one served
    double matchMs = 0;     // the question itself
    bool firstWithKeys = false;  // the first question of a context whose patterns use key()
};

// The answer for the node at address of the XML text, on the worker that runs Ctrl+G, waited
// for. xslPath resolves the stylesheet's imports.
RulesAnswer rulesForNode(QByteArray xmlUtf8, quint64 xmlGeneration, const QByteArray& xslUtf8,
                         const QString& xslPath, const editing::NodeAddress& address);

// The kept stylesheet and context go (freed on the worker): a pane changed.
void forgetRuleContext();

// What the dock says of one matching rule: "適用" for the winner, "競合" for every rule tied
// with it, "エンジンの選択" for the engine's pick among them.
QString describeMatch(const xml::ModeMatches& mode, const std::vector<xml::TemplateRule>& rules,
                      int rule);

}  // namespace insight
