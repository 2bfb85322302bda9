// The debugger's docks: "ブレークポイント", "呼び出し履歴", "変数", "ウォッチ". Each shows a model
// the debugger fills at every stop and asks the debugger through DebugCommands; none of them
// knows the window.
#pragma once

#include <QDockWidget>
#include <QKeySequence>
#include <QString>

#include <functional>

class QAbstractItemModel;
class QModelIndex;
class QTreeView;

// What the docks may ask of the debugger.
class DebugCommands {
public:
    virtual ~DebugCommands() = default;
    virtual void removeBreakpoint(int row) = 0;
    virtual void selectFrame(int row) = 0;
    virtual void addWatch(const QString& expression) = 0;
    virtual void removeWatch(int row) = 0;
    // The whole value of the variable at index of the variables model.
    virtual void showWholeValue(const QModelIndex& index) = 0;
};

class DebugDock : public QDockWidget {
    Q_OBJECT
public:
    DebugDock(const QString& title, const QString& objectName, QAbstractItemModel* model,
              QWidget* parent);
    QTreeView* view() const { return m_view; }

protected:
    // An entry of the view's context menu that acts on the current row (and on key, when
    // given, while the view has the focus).
    void addRowAction(const QString& caption, const QKeySequence& key,
                      std::function<void(const QModelIndex&)> act);

    QTreeView* m_view;
};

class BreakpointDock : public DebugDock {
    Q_OBJECT
public:
    BreakpointDock(QAbstractItemModel* model, DebugCommands& commands, QWidget* parent);
};

class CallStackDock : public DebugDock {
    Q_OBJECT
public:
    CallStackDock(QAbstractItemModel* model, DebugCommands& commands, QWidget* parent);
};

class VariablesDock : public DebugDock {
    Q_OBJECT
public:
    VariablesDock(QAbstractItemModel* model, DebugCommands& commands, QWidget* parent);
};

class WatchDock : public DebugDock {
    Q_OBJECT
public:
    WatchDock(QAbstractItemModel* model, DebugCommands& commands, QWidget* parent);
};
