// The dock "パラメータ": the stylesheet's top-level parameters and the values Ctrl+G passes.
#pragma once

#include "core/transform/ApplyStylesheet.h"
#include "core/xml/XPathQuery.h"

#include <QDockWidget>
#include <QFutureWatcher>
#include <QHash>

#include <functional>
#include <optional>
#include <vector>

class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;
class QTimer;

class ParameterDock : public QDockWidget {
    Q_OBJECT
public:
    enum Column { Name, Default, Value, Kind, Use };
    static constexpr int kRefreshDelayMs = 400;

    // stylesheet: the stylesheet pane's text; path: its file ("" when it has none).
    ParameterDock(std::function<QByteArray()> stylesheet, std::function<QString()> path,
                  QWidget* parent = nullptr);

    // The pane changed: the list is read again once it has been quiet for kRefreshDelayMs.
    void stylesheetChanged();
    // Reads the list now (still on the worker); the table follows when it is read.
    void refresh();
    bool isRefreshing() const;

    // A checked row: value is a string unless xpath is set.
    struct Checked {
        QString name;  // QName as the stylesheet writes it; its prefix bound on the root element
        QString value;
        bool xpath = false;
    };
    std::vector<Checked> checkedParams() const;
    // The checked rows as Ctrl+G passes them: every value an expression, a string quoted.
    transform::ParameterList parameters() const;
    void clearChecks();  // "すべて解除"

    QTableWidget* table() const { return m_table; }
    QLabel* status() const { return m_status; }
    QPushButton* clearButton() const { return m_clear; }
    QLineEdit* filterField() const { return m_filter; }
    // Row of the parameter name, -1 when it is not listed.
    int rowOf(const QString& name) const;
    void setRow(const QString& name, const QString& value, bool xpath, bool used);

private:
    struct Entry {
        QString value;
        bool xpath = false;
        bool used = false;
    };
    void showList(const std::vector<xml::ParamDeclaration>& params);
    Entry entryAt(int row) const;
    void remember();  // the rows' values, under the stylesheet's file
    void applyFilter();  // shows the rows whose name holds the filter's text
    QHash<QString, Entry> remembered(const QString& path) const;

    std::function<QByteArray()> m_stylesheet;
    std::function<QString()> m_path;
    QTableWidget* m_table = nullptr;
    QLabel* m_status = nullptr;
    QLineEdit* m_filter = nullptr;
    QPushButton* m_clear = nullptr;
    QTimer* m_delay = nullptr;
    QFutureWatcher<std::optional<std::vector<xml::ParamDeclaration>>>* m_watcher = nullptr;
    bool m_reading = false;  // a list is being read, or waits to be shown
    bool m_again = false;    // the text changed while the list was being read
    bool m_filling = false;  // the table is being rebuilt: no edits to remember
    QString m_shownPath;     // the file whose values the rows hold
    // Values of this session for names no longer listed, so that a typo fixed gets them back.
    QHash<QString, Entry> m_session;
};
