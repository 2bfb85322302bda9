// The messages panel: a dock at the bottom of the main window listing what the last Ctrl+G
// and files that failed to open reported, each row leading to its place.
#pragma once

#include "core/ui/MessageList.h"

#include <QAbstractTableModel>
#include <QDockWidget>
#include <QTableView>

class MessageModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { KindColumn, TargetColumn, LineColumn, ColumnColumn, TextColumn, ColumnCount };
    // Rows beyond this many are summarised in one last row.
    static constexpr qsizetype kShownRows = 10000;
    // Longer texts are cut for display; copying gives them whole.
    static constexpr qsizetype kShownText = 500;

    using QAbstractTableModel::QAbstractTableModel;

    void setRows(MessageList rows);
    void appendRows(const MessageList& rows);
    // The message at a row of the model; nullptr for the summary row.
    const MessageRow* message(int row) const;
    // The row as the clipboard gets it: the columns tab-separated, the text whole.
    QString copyText(int row) const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    // Column -1 gives back the order in which the messages came.
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

private:
    struct Entry {
        MessageRow row;
        qsizetype order;
    };
    void take(MessageList rows);
    QString cell(const Entry& e, int column) const;

    QList<Entry> m_entries;
    qsizetype m_more = 0;  // messages beyond kShownRows
    qsizetype m_next = 0;
};

class MessageView : public QTableView {
    Q_OBJECT
public:
    using QTableView::QTableView;

protected:
    void keyPressEvent(QKeyEvent* e) override;
};

class MessagePanel : public QDockWidget {
    Q_OBJECT
public:
    explicit MessagePanel(QWidget* parent = nullptr);

    MessageModel* model() const { return m_model; }
    MessageView* view() const { return m_view; }

    // Replaces the rows (Ctrl+G) or adds to them (a file that failed to open, blocked
    // requests of the preview).
    void setMessages(MessageList rows);
    void addMessages(const MessageList& rows);

    // Moves the current row one down or up, in the order shown, and activates it.
    void step(int delta);

signals:
    void messageActivated(const MessageRow& row);

private:
    void activate(const QModelIndex& index);

    MessageModel* m_model;
    MessageView* m_view;
};
