/*
 * Turns a typed XPath expression into a query over the document bytes that a callback supplies,
 * and lays out the answer as text or as a table of nodes. Enter leads to evaluate(), which records
 * the expression, runs it and hands the result to showResult(); double-clicking a node row emits
 * its line number. The history list and the position in it are shared by evaluation and the
 * Up/Down keys, and a position equal to the list's size stands for the text being typed. The
 * history and the default prefix are read from the settings at construction and written back as
 * they change.
 */
#include "gui/main/XPathDock.h"

#include "core/ui/Settings.h"

#include <QFormLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

const QString kHistoryKey = QStringLiteral("xpath/history");
const QString kPrefixKey = QStringLiteral("xpath/defaultPrefix");

}  // namespace

XPathDock::XPathDock(std::function<QByteArray()> document, std::function<quint64()> generation,
                     transform::ProgressWait wait, QWidget* parent)
    : QDockWidget(QStringLiteral("XPath"), parent),
      m_document(std::move(document)),
      m_generation(std::move(generation)),
      m_wait(std::move(wait))
{
    setObjectName(QStringLiteral("dockXPath"));
    auto* body = new QWidget(this);
    auto* layout = new QVBoxLayout(body);
    layout->setContentsMargins(4, 4, 4, 4);
    auto* form = new QFormLayout();
    m_expression = new QLineEdit(body);
    m_expression->setObjectName(QStringLiteral("txtXPath"));
    // Up and Down reach eventFilter() before the line edit handles them.
    m_expression->installEventFilter(this);
    m_prefix = new QLineEdit(body);
    m_prefix->setObjectName(QStringLiteral("txtDefaultPrefix"));
    m_prefix->setMaxLength(64);
    form->addRow(QStringLiteral("式"), m_expression);
    form->addRow(QStringLiteral("既定の名前空間の接頭辞"), m_prefix);
    layout->addLayout(form);
    m_namespaces = new QLabel(body);
    m_namespaces->setObjectName(QStringLiteral("lblNamespaces"));
    m_namespaces->setWordWrap(true);
    m_namespaces->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_result = new QLabel(body);
    m_result->setObjectName(QStringLiteral("lblXPathResult"));
    m_result->setWordWrap(true);
    m_result->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_nodes = new QTableWidget(0, 4, body);
    m_nodes->setObjectName(QStringLiteral("tblXPathNodes"));
    m_nodes->setHorizontalHeaderLabels({QStringLiteral("種類"), QStringLiteral("名前"),
                                        QStringLiteral("行"), QStringLiteral("値")});
    m_nodes->verticalHeader()->hide();
    m_nodes->horizontalHeader()->setSectionResizeMode(Value, QHeaderView::Stretch);
    m_nodes->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_nodes->setSelectionBehavior(QAbstractItemView::SelectRows);
    layout->addWidget(m_namespaces);
    layout->addWidget(m_result);
    layout->addWidget(m_nodes);
    setWidget(body);

    QSettings settings = appSettings();
    m_history = settings.value(kHistoryKey).toStringList();
    // One past the last entry: the first Up then recalls the newest expression.
    m_historyAt = m_history.size();
    m_prefix->setText(settings.value(kPrefixKey, QStringLiteral("d")).toString());
    // Saving happens when editing ends, but evaluate() reads the field itself and does not depend
    // on the stored value.
    connect(m_prefix, &QLineEdit::editingFinished, this, [this] {
        appSettings().setValue(kPrefixKey, m_prefix->text().trimmed());
    });
    connect(m_expression, &QLineEdit::returnPressed, this, &XPathDock::evaluate);
    connect(m_nodes, &QTableWidget::cellDoubleClicked, this, [this](int row, int) {
        // The number comes from the item's user data, not its text; a row whose node has no
        // positive line does nothing.
        const QTableWidgetItem* line = m_nodes->item(row, Line);
        if (line && line->data(Qt::UserRole).toLongLong() > 0)
            emit lineActivated(qsizetype(line->data(Qt::UserRole).toLongLong()));
    });
}

void XPathDock::addToHistory(const QString& expression)
{
    // Removing first keeps entries unique and moves a repeated one to the newest place: a, b, c
    // with a run again becomes b, c, a.
    m_history.removeAll(expression);
    m_history.append(expression);
    while (m_history.size() > kHistorySize)
        m_history.removeFirst();
    m_historyAt = m_history.size();
    appSettings().setValue(kHistoryKey, m_history);
}

bool XPathDock::eventFilter(QObject* watched, QEvent* e)
{
    if (watched == m_expression && e->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(e)->key();
        if (key == Qt::Key_Up || key == Qt::Key_Down) {
            // The typed text is saved only when leaving the end position, so edits made to a
            // recalled entry are lost on the next step. With three entries, Up goes from 3 to 2
            // and Down returns to 3, bringing the draft back; the bounds stop Up at 0 and Down at
            // 3.
            if (m_historyAt == m_history.size())
                m_draft = m_expression->text();
            const qsizetype step = key == Qt::Key_Up ? -1 : 1;
            m_historyAt = qBound<qsizetype>(0, m_historyAt + step, m_history.size());
            m_expression->setText(m_historyAt < m_history.size() ? m_history[m_historyAt]
                                                                 : m_draft);
            return true;
        }
    }
    return QDockWidget::eventFilter(watched, e);
}

void XPathDock::evaluate()
{
    // A call that arrives while another is still waiting for its result is dropped before it
    // touches the history.
    const QString expr = m_expression->text().trimmed();
    if (expr.isEmpty() || m_busy)
        return;
    addToHistory(expr);
    m_busy = true;
    // The path callback is optional; without one an empty path is passed.
    const xml::XPathResult r =
        transform::runXPath(m_document(), m_generation(), expr, m_prefix->text().trimmed(), m_wait,
                            m_path ? m_path() : QString());
    m_busy = false;
    showResult(r);
}

void XPathDock::showResult(const xml::XPathResult& r)
{
    QStringList bindings;
    for (const auto& [prefix, uri] : r.namespaces)
        bindings << QStringLiteral("%1 = %2").arg(prefix, uri);
    m_namespaces->setText(bindings.isEmpty() ? QString()
                                             : QStringLiteral("名前空間: ") + bindings.join(u"、"));
    // Cleared before the type is looked at, so an error or a single value never stands above the
    // nodes of an earlier query.
    m_nodes->setRowCount(0);
    switch (r.type) {
    case xml::XPathResult::Type::Error:
        m_result->setText(QStringLiteral("エラー: ") + r.value);
        return;
    case xml::XPathResult::Type::Boolean:
        m_result->setText(QStringLiteral("真偽値: ") + r.value);
        return;
    case xml::XPathResult::Type::Number:
        m_result->setText(QStringLiteral("数値: ") + r.value);
        return;
    case xml::XPathResult::Type::String:
        m_result->setText(QStringLiteral("文字列: ") + r.value);
        return;
    case xml::XPathResult::Type::NodeSet:
        break;
    }
    QString text = QStringLiteral("ノード %1 個").arg(r.nodeCount);
    // The list may hold fewer nodes than were found: with 5000 found and 1000 held, the text gives
    // both numbers.
    if (qsizetype(r.nodes.size()) < r.nodeCount)
        text += QStringLiteral("（先頭の %1 個を表示）").arg(r.nodes.size());
    m_result->setText(text);
    // Painting is suspended while the rows are filled; the early returns above come before this,
    // so it is switched on again below.
    m_nodes->setUpdatesEnabled(false);
    m_nodes->setRowCount(int(r.nodes.size()));
    for (int row = 0; row < int(r.nodes.size()); ++row) {
        const xml::XPathNode& n = r.nodes[size_t(row)];
        auto* line = new QTableWidgetItem(n.line > 0 ? QString::number(n.line) : QString());
        // Kept as a number for the double-click handler, even when the cell is left blank.
        line->setData(Qt::UserRole, qlonglong(n.line));
        m_nodes->setItem(row, Kind, new QTableWidgetItem(n.kind));
        m_nodes->setItem(row, Name, new QTableWidgetItem(n.name));
        m_nodes->setItem(row, Line, line);
        m_nodes->setItem(row, Value, new QTableWidgetItem(n.value));
    }
    m_nodes->setUpdatesEnabled(true);
}
