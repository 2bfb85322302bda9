// The table the insight docks list their rows in: whole rows selected one at a time, nothing
// edited, the last column taking the room left.
#pragma once

#include <QHeaderView>
#include <QTableView>

namespace insight {

inline QTableView* newRowTable(QAbstractItemModel* model, QWidget* parent)
{
    auto* table = new QTableView(parent);
    table->setModel(model);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->verticalHeader()->hide();
    table->horizontalHeader()->setStretchLastSection(true);
    return table;
}

}  // namespace insight
