// The insight runs attached to the window (trace, profile, output-to-source): their entries in
// the 変換 menu in front of before, their docks in viewMenu; each runs Ctrl+G's own request
// with its recorders through TransformCommand and shows the result as Ctrl+G does.
#pragma once

#include <QtGlobal>

#include <functional>

class InsightRuns;
class RulesDock;
class XmlPaneMenu;
class QAction;
class QMenu;
class QObject;
class Workspace;

// aboutToRun: said before a run of its own (the live run gives way); showXslLine: puts the
// stylesheet pane's caret on a line.
InsightRuns* attachInsight(Workspace& w, QAction* before, QMenu* viewMenu,
                           std::function<void()> aboutToRun,
                           std::function<void(qsizetype)> showXslLine, QObject* parent);

// The dock "rules for this node" at the bottom of the window, hidden, its entry in viewMenu,
// and its entry in the XML pane's menu, which shows the rules at the caret.
RulesDock* attachRulesDock(Workspace& w, QMenu* viewMenu, XmlPaneMenu* xmlMenu,
                           std::function<void(qsizetype)> showXslLine, QObject* parent);
