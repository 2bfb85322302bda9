// The dock "プロファイル": per template rule of the last profiled run, its calls and times,
// sortable by any column.
#pragma once

#include "core/xml/RunProfile.h"

#include <QAbstractTableModel>
#include <QDockWidget>

#include <functional>

class QLabel;
class QSortFilterProxyModel;
class QTableView;

class ProfileModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column {
        Template, Mode, Calls, Total, Own, Average, Share, EngineSelf, Line, Module, ColumnCount
    };
    // What the sorting compares: the number itself, not its text.
    static constexpr int SortRole = Qt::UserRole;
    using QAbstractTableModel::QAbstractTableModel;

    void setProfile(xml::RunProfile profile);
    const xml::RunProfile& profile() const { return m_profile; }
    const xml::ProfileRow& rowAt(int row) const { return m_profile.rows[size_t(row)]; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation o, int role) const override;

private:
    xml::RunProfile m_profile;
};

class ProfileDock : public QDockWidget {
    Q_OBJECT
public:
    // showLine: puts the stylesheet pane's caret on a line (1-based).
    explicit ProfileDock(std::function<void(qsizetype)> showLine, QWidget* parent = nullptr);

    void setProfile(xml::RunProfile profile);

    ProfileModel* model() const { return m_model; }
    QSortFilterProxyModel* sorted() const { return m_sorted; }
    QTableView* table() const { return m_table; }
    QLabel* summary() const { return m_summary; }

private:
    std::function<void(qsizetype)> m_showLine;
    ProfileModel* m_model = nullptr;
    QSortFilterProxyModel* m_sorted = nullptr;
    QTableView* m_table = nullptr;
    QLabel* m_summary = nullptr;
};
