/*
 * Lists the template rules of a profiled run in a sortable table under a one-line summary.
 * ProfileModel owns the profile and serves each cell as text or, for sorting, as a raw value; a
 * proxy model between it and the table does the ordering. A click therefore yields a proxy index,
 * which has to be mapped back before the rule behind it can be read and its line shown.
 */
#include "gui/insight/ProfileDock.h"

#include "gui/insight/RowTable.h"

#include <QHeaderView>
#include <QLabel>
#include <QSortFilterProxyModel>
#include <QTableView>
#include <QVBoxLayout>

void ProfileModel::setProfile(xml::RunProfile profile)
{
    // The reset brackets the swap so that the proxy and the table drop their indexes into the old
    // rows.
    beginResetModel();
    m_profile = std::move(profile);
    endResetModel();
}

int ProfileModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_profile.rows.size());
}

int ProfileModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant ProfileModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const xml::ProfileRow& r = rowAt(index.row());
    const auto ms = [](double v) { return QString::number(v, 'f', 3); };
    // Relies on the order of the Column enum: everything from Calls to Line is a number and goes
    // to the right. A column added between them is aligned the same way.
    if (role == Qt::TextAlignmentRole)
        return index.column() >= Calls && index.column() <= Line
            ? QVariant(int(Qt::AlignRight | Qt::AlignVCenter))
            : QVariant();
    // Numeric columns answer this role with the number, since as text "10.000" would sort before
    // "9.000". Text columns return the same string for both roles.
    const bool sort = role == SortRole;
    if (!sort && role != Qt::DisplayRole && role != Qt::ToolTipRole)
        return {};
    switch (index.column()) {
    case Template:
        if (r.match.isEmpty())
            return r.name;
        // A rule with match "item" and name "row" reads "item (row)"; one with a name alone shows
        // just the name.
        return r.name.isEmpty() ? r.match : r.match + QStringLiteral(" (") + r.name + u')';
    case Mode:
        return r.mode;
    case Calls:
        return sort ? QVariant(r.calls) : QVariant(QString::number(r.calls));
    case Total:
        return sort ? QVariant(r.totalMs) : QVariant(ms(r.totalMs));
    case Own:
        return sort ? QVariant(r.ownMs) : QVariant(ms(r.ownMs));
    case Average:
        return sort ? QVariant(r.averageMs()) : QVariant(ms(r.averageMs()));
    case Share:
        // The share is a fraction: 0.1234 sorts as such and is displayed as "12.3%".
        return sort ? QVariant(m_profile.share(r))
                    : QVariant(QString::number(100 * m_profile.share(r), 'f', 1) + u'%');
    case EngineSelf:
        return sort ? QVariant(r.engineSelfMs) : QVariant(QString::number(r.engineSelfMs, 'f', 2));
    case Line:
        return sort ? QVariant(qlonglong(r.line)) : QVariant(QString::number(r.line));
    case Module:
        return r.module;
    default:
        return {};
    }
}

QVariant ProfileModel::headerData(int section, Qt::Orientation o, int role) const
{
    if (o != Qt::Horizontal)
        return {};
    // Indexed by section, so the order must follow the Column enum; the bounds check below guards
    // the access.
    static const char* const names[] = {"テンプレート",   "モード",   "呼び出し", "合計 (ms)",
                                        "自己 (ms)",      "平均 (ms)", "割合",
                                        "エンジンの自己時間 (ms)", "行", "モジュール"};
    if (role == Qt::ToolTipRole && section == EngineSelf)
        return QStringLiteral("エンジン自身の計測 (10 µs 単位、本体のないテンプレートは数えない)");
    if (role == Qt::ToolTipRole && (section == Total || section == Own || section == Calls))
        return QStringLiteral("フックによる計測");
    if (role != Qt::DisplayRole || section < 0 || section >= ColumnCount)
        return {};
    return QString::fromUtf8(names[section]);
}

ProfileDock::ProfileDock(std::function<void(qsizetype)> showLine, QWidget* parent)
    : QDockWidget(QStringLiteral("プロファイル"), parent), m_showLine(std::move(showLine))
{
    setObjectName(QStringLiteral("dockProfile"));
    auto* body = new QWidget(this);
    auto* layout = new QVBoxLayout(body);
    layout->setContentsMargins(2, 2, 2, 2);
    m_summary = new QLabel(body);
    m_model = new ProfileModel(this);
    m_sorted = new QSortFilterProxyModel(this);
    m_sorted->setSourceModel(m_model);
    m_sorted->setSortRole(ProfileModel::SortRole);
    m_table = insight::newRowTable(m_sorted, body);
    m_table->setSortingEnabled(true);
    // Starts with the rules that took the most time of their own at the top.
    m_table->sortByColumn(ProfileModel::Own, Qt::DescendingOrder);
    layout->addWidget(m_summary);
    layout->addWidget(m_table);
    setWidget(body);
    const auto jump = [this](const QModelIndex& index) {
        // Row numbers in the table follow the current sorting, while rowAt wants the row of the
        // unsorted profile.
        const QModelIndex source = m_sorted->mapToSource(index);
        if (!source.isValid())
            return;
        const xml::ProfileRow& r = m_model->rowAt(source.row());
        // Rules of other modules have no place in the pane.
        if (r.module.isEmpty() && r.line > 0 && m_showLine)
            m_showLine(r.line);
    };
    connect(m_table, &QTableView::clicked, this, jump);
    // Activation covers the keyboard, such as Enter on the selected row.
    connect(m_table, &QTableView::activated, this, jump);
}

void ProfileDock::setProfile(xml::RunProfile profile)
{
    qint64 calls = 0;
    // Summed before the profile is moved into the model, after which the parameter no longer holds
    // the rows.
    for (const xml::ProfileRow& r : profile.rows)
        calls += r.calls;
    m_summary->setText(QStringLiteral("実行 %1 ms、テンプレートの呼び出し %2 回")
                           .arg(QString::number(profile.runMs, 'f', 1))
                           .arg(calls));
    m_model->setProfile(std::move(profile));
    m_table->resizeColumnsToContents();
}
