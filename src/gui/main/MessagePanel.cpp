/*
 * Holds messages in a capped list and shows them as a sortable table. New rows pass through
 * take(), which keeps as many as fit and counts the rest for a summary row that exists only in
 * rowCount() and data(), not in m_entries. Sorting reorders m_entries itself, so a row number
 * means the place now shown, and copying, stepping and activating look messages up by it. Stepping
 * and activation both end in MessagePanel::activate(), which emits the message or, for a row about
 * another file, shows that file in a tooltip.
 */
#include "gui/main/MessagePanel.h"

#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QKeyEvent>
#include <QToolTip>

#include <algorithm>

// ---- model ------------------------------------------------------------------------------------

void MessageModel::take(MessageList rows)
{
    // With 9,990 entries held and 25 new rows, room is 10: 10 are kept and m_more grows by 15.
    // take() sends no model signals, so its callers wrap it in a reset.
    const qsizetype room = kShownRows - m_entries.size();
    const qsizetype kept = std::min(room, rows.size());
    m_more += rows.size() - kept;
    m_entries.reserve(m_entries.size() + kept);
    for (qsizetype i = 0; i < kept; ++i)
        m_entries.push_back({std::move(rows[i]), m_next++});
}

void MessageModel::setRows(MessageList rows)
{
    beginResetModel();
    m_entries.clear();
    m_more = 0;
    m_next = 0;
    take(std::move(rows));
    endResetModel();
}

void MessageModel::appendRows(const MessageList& rows)
{
    if (rows.isEmpty())
        return;
    // The summary row stays last: a reset is simpler than moving it.
    beginResetModel();
    // The numbering goes on from m_next, so sorting by column -1 still puts these after the
    // earlier messages.
    take(rows);
    endResetModel();
}

const MessageRow* MessageModel::message(int row) const
{
    // The pointer leads into m_entries and holds only until the list is next changed or sorted.
    // Row -1 of an invalid index gives nullptr too.
    return row >= 0 && row < m_entries.size() ? &m_entries[row].row : nullptr;
}

int MessageModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_entries.size() + (m_more > 0 ? 1 : 0));
}

int MessageModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QString MessageModel::cell(const Entry& e, int column) const
{
    const MessageRow& r = e.row;
    switch (column) {
    case KindColumn:
        return kindCaption(r.kind);
    case TargetColumn:
        return targetCaption(r);
    case LineColumn:
        return r.line > 0 ? QString::number(r.line) : QString();
    case ColumnColumn:
        return r.column > 0 ? QString::number(r.column) : QString();
    default:
        return r.text;
    }
}

QVariant MessageModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return {};
    // Only the summary row lies past the entries; it answers with text in one column and with
    // nothing for other roles.
    if (index.row() >= m_entries.size()) {
        if (role == Qt::DisplayRole && index.column() == TextColumn)
            return QStringLiteral("… ほか %1 件").arg(m_more);
        return {};
    }
    const Entry& e = m_entries[index.row()];
    if (role == Qt::DisplayRole) {
        QString t = cell(e, index.column());
        if (index.column() == TextColumn) {
            // Cutting comes before the replacement, so a huge message costs a pass over at most
            // 501 characters. Line breaks become spaces to keep the row on one line.
            if (t.size() > kShownText)
                t = t.first(kShownText) + QStringLiteral("…");
            t.replace(QLatin1Char('\n'), QLatin1Char(' '));
        }
        return t;
    }
    if (role == Qt::ToolTipRole) {
        if (e.row.target == MessageRow::Target::File && index.column() == TargetColumn)
            return e.row.file;
        if (index.column() == TextColumn)
            return e.row.text.size() > kShownText ? e.row.text.first(kShownText) : e.row.text;
    }
    if (role == Qt::TextAlignmentRole
        && (index.column() == LineColumn || index.column() == ColumnColumn))
        return int(Qt::AlignRight | Qt::AlignVCenter);
    return {};
}

QVariant MessageModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    // In the order of enum Column; the two must change together.
    static const char* const kCaptions[] = {"種類", "対象", "行", "桁", "内容"};
    return section >= 0 && section < ColumnCount ? QString::fromUtf8(kCaptions[section])
                                                 : QVariant();
}

QString MessageModel::copyText(int row) const
{
    // The summary row has no entry to index, so its display text is copied instead.
    if (row >= m_entries.size())
        return data(index(row, TextColumn)).toString();
    QStringList cells;
    for (int c = 0; c < ColumnCount; ++c)
        cells << cell(m_entries[row], c);
    return cells.join(QLatin1Char('\t'));
}

void MessageModel::sort(int column, Qt::SortOrder order)
{
    emit layoutAboutToBeChanged();
    auto key = [&](const Entry& a, const Entry& b) {
        switch (column) {
        case KindColumn:
            return int(a.row.kind) < int(b.row.kind);
        case TargetColumn:
            return targetCaption(a.row) < targetCaption(b.row);
        case LineColumn:
            return a.row.line < b.row.line;
        case ColumnColumn:
            return a.row.column < b.row.column;
        case TextColumn:
            return a.row.text < b.row.text;
        // Reached with column -1: arrival numbers are unique, so the order is fully restored.
        default:
            return a.order < b.order;
        }
    };
    // Equal keys keep the order in which the messages came.
    std::stable_sort(m_entries.begin(), m_entries.end(), [&](const Entry& a, const Entry& b) {
        return order == Qt::AscendingOrder ? key(a, b) : key(b, a);
    });
    emit layoutChanged();
}

// ---- view ------------------------------------------------------------------------------------

void MessageView::keyPressEvent(QKeyEvent* e)
{
    if (e->matches(QKeySequence::Copy)) {
        QList<int> rows;
        for (const QModelIndex& i : selectionModel()->selectedRows())
            rows << i.row();
        // selectedRows() promises no order; sorting makes the copied lines follow the table.
        std::sort(rows.begin(), rows.end());
        auto* messages = static_cast<MessageModel*>(model());
        QStringList lines;
        for (int r : rows)
            lines << messages->copyText(r);
        if (!lines.isEmpty())
            QApplication::clipboard()->setText(lines.join(QLatin1Char('\n')));
        e->accept();
        return;
    }
    QTableView::keyPressEvent(e);
}

// ---- panel -----------------------------------------------------------------------------------

MessagePanel::MessagePanel(QWidget* parent)
    : QDockWidget(QStringLiteral("メッセージ"), parent),
      m_model(new MessageModel(this)),
      m_view(new MessageView(this))
{
    setObjectName(QStringLiteral("dockMessages"));
    m_view->setObjectName(QStringLiteral("lstMessages"));
    m_view->setModel(m_model);
    m_view->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_view->setWordWrap(false);
    m_view->verticalHeader()->hide();
    // Rows of one height: the view need not measure 10,000 of them.
    m_view->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_view->verticalHeader()->setDefaultSectionSize(m_view->fontMetrics().height() + 4);
    m_view->horizontalHeader()->setStretchLastSection(true);
    // Enabling sorting sorts at once by the indicated column, so the indicator is set to none
    // first.
    m_view->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
    m_view->setSortingEnabled(true);
    setWidget(m_view);
    connect(m_view, &QAbstractItemView::activated, this, &MessagePanel::activate);
    connect(m_view, &QAbstractItemView::doubleClicked, this, &MessagePanel::activate);
}

void MessagePanel::setMessages(MessageList rows)
{
    // setRows() does not sort, so an arrow left on a header would claim an order the new rows do
    // not have.
    m_view->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
    m_model->setRows(std::move(rows));
}

void MessagePanel::addMessages(const MessageList& rows)
{
    m_model->appendRows(rows);
}

void MessagePanel::step(int delta)
{
    const int count = m_model->rowCount();
    if (count == 0)
        return;
    const QModelIndex current = m_view->currentIndex();
    // With no current row, a step down starts at the first row and a step up at the last. At
    // either end the clamp holds: with 3 rows, current 2 and delta 1, 3 becomes 2 and that row is
    // activated again.
    int row = current.isValid() ? current.row() + delta : (delta > 0 ? 0 : count - 1);
    row = std::clamp(row, 0, count - 1);
    const QModelIndex to = m_model->index(row, 0);
    m_view->setCurrentIndex(to);
    m_view->scrollTo(to);
    activate(to);
}

void MessagePanel::activate(const QModelIndex& index)
{
    const MessageRow* row = m_model->message(index.row());
    if (!row)
        return;
    if (row->target == MessageRow::Target::File) {
        // Another file: the row can only tell where it is.
        QToolTip::showText(m_view->viewport()->mapToGlobal(m_view->visualRect(index).center()),
                           row->file, m_view);
        return;
    }
    // The reference points into the model, so a slot must copy what it needs before it replaces
    // the messages.
    emit messageActivated(*row);
}
