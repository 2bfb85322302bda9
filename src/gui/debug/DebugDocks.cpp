/*
 * Builds the debugger's panels around one tree view each and turns clicks, shortcuts and
 * context-menu entries into DebugCommands calls carrying a row, an index or a typed expression.
 * The base constructor sets up the view and addRowAction supplies the entries; each derived
 * constructor then adjusts the view and picks the command. The lambdas hold the commands object by
 * reference, so it must outlive the docks' use.
 */
#include "gui/debug/DebugDocks.h"

#include <QAction>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeView>
#include <QVBoxLayout>
#include <QHBoxLayout>

DebugDock::DebugDock(const QString& title, const QString& objectName, QAbstractItemModel* model,
                     QWidget* parent)
    : QDockWidget(title, parent), m_view(new QTreeView)
{
    setObjectName(objectName);
    // The view does not take ownership of the model; the caller must keep it alive while the dock
    // shows it.
    m_view->setModel(model);
    m_view->setRootIsDecorated(false);
    m_view->setAlternatingRowColors(true);
    m_view->setUniformRowHeights(true);
    m_view->header()->setStretchLastSection(true);
    setWidget(m_view);
}

void DebugDock::addRowAction(const QString& caption, const QKeySequence& key,
                             std::function<void(const QModelIndex&)> act)
{
    auto* action = new QAction(caption, m_view);
    if (!key.isEmpty()) {
        action->setShortcut(key);
        // The key works only while the view itself has the focus. Two docks can therefore both use
        // Delete, and a text field keeps Delete for its own editing.
        action->setShortcutContext(Qt::WidgetShortcut);
    }
    m_view->addAction(action);
    m_view->setContextMenuPolicy(Qt::ActionsContextMenu);
    // The row is looked up when the action fires. With no current row, as in an empty view, the
    // index is invalid and act is not called.
    connect(action, &QAction::triggered, this, [this, act = std::move(act)] {
        const QModelIndex i = m_view->currentIndex();
        if (i.isValid())
            act(i);
    });
}

BreakpointDock::BreakpointDock(QAbstractItemModel* model, DebugCommands& commands, QWidget* parent)
    : DebugDock(QStringLiteral("ブレークポイント"), QStringLiteral("dockBreakpoints"), model, parent)
{
    // Enable and disable with the check box, the condition edited in place, Delete removes.
    addRowAction(QStringLiteral("削除"), QKeySequence::Delete,
                 [&commands](const QModelIndex& i) { commands.removeBreakpoint(i.row()); });
}

CallStackDock::CallStackDock(QAbstractItemModel* model, DebugCommands& commands, QWidget* parent)
    : DebugDock(QStringLiteral("呼び出し履歴"), QStringLiteral("dockCallStack"), model, parent)
{
    m_view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    connect(m_view, &QTreeView::clicked, this,
            [&commands](const QModelIndex& i) { commands.selectFrame(i.row()); });
    // Covers the keyboard as well. Where the style activates on a click, one click calls
    // selectFrame twice for the same row.
    connect(m_view, &QTreeView::activated, this,
            [&commands](const QModelIndex& i) { commands.selectFrame(i.row()); });
}

VariablesDock::VariablesDock(QAbstractItemModel* model, DebugCommands& commands, QWidget* parent)
    : DebugDock(QStringLiteral("変数"), QStringLiteral("dockVariables"), model, parent)
{
    m_view->setRootIsDecorated(true);  // a node-set opens to its first nodes
    m_view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    addRowAction(QStringLiteral("値をすべて表示"), QKeySequence(),
                 [&commands](const QModelIndex& i) { commands.showWholeValue(i); });
    connect(m_view, &QTreeView::doubleClicked, this,
            [&commands](const QModelIndex& i) { commands.showWholeValue(i); });
}

WatchDock::WatchDock(QAbstractItemModel* model, DebugCommands& commands, QWidget* parent)
    : DebugDock(QStringLiteral("ウォッチ"), QStringLiteral("dockWatch"), model, parent)
{
    m_view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    auto* box = new QWidget;
    auto* rows = new QVBoxLayout(box);
    rows->setContentsMargins(0, 0, 0, 0);
    auto* entry = new QHBoxLayout;
    auto* expression = new QLineEdit;
    expression->setObjectName(QStringLiteral("watchExpression"));
    expression->setPlaceholderText(QStringLiteral("XPath式"));
    auto* add = new QPushButton(QStringLiteral("追加"));
    entry->addWidget(expression);
    entry->addWidget(add);
    rows->addLayout(entry);
    rows->addWidget(m_view);
    // Replaces the bare view the base constructor had set. The view already sits in box's layout
    // by now, below the entry row.
    setWidget(box);
    const auto addIt = [expression, &commands] {
        // Trimming serves only this test: blanks alone are ignored, but an accepted expression is
        // passed on exactly as typed.
        if (expression->text().trimmed().isEmpty())
            return;
        commands.addWatch(expression->text());
        expression->clear();
    };
    connect(expression, &QLineEdit::returnPressed, this, addIt);
    connect(add, &QPushButton::clicked, this, addIt);
    addRowAction(QStringLiteral("削除"), QKeySequence::Delete,
                 [&commands](const QModelIndex& i) { commands.removeWatch(i.row()); });
}
