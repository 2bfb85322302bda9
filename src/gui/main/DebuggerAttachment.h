// The debug run attached to the window: its entries in the 変換 menu, its docks in 表示, and
// what it asks of the window (the texts, the recovery snapshot, showing a result as Ctrl+G
// does, the output so far).
#pragma once

class DebugController;
class QMenu;
class QObject;
class Workspace;

DebugController* attachDebugger(Workspace& w, QMenu* viewMenu, QObject* parent);
