// The keyword list beside the stylesheet pane: the dictionary's titles in a combo box, the
// chosen one's description below it, its snippet into the stylesheet pane.
#pragma once

#include <QString>
#include <QStringList>

#include <vector>

class QComboBox;
class QWidget;
class TextPane;

class KeywordList {
public:
    // records: each title's dictionary record, at the title's index in the combo box (the
    // window's workbench keeps it).
    KeywordList(QComboBox* titles, TextPane* description, TextPane* stylesheet,
                std::vector<QString>& records);

    // Reads the dictionary from programFolder, asking where it is (boxes parented to owner)
    // when it is not there. False when it could not be read from anywhere.
    bool load(const QString& programFolder, QWidget* owner);
    QStringList titles() const;
    // The chosen title's description into the description pane; nothing for the empty entry.
    void describeCurrent();
    // 挿入: the chosen keyword's snippet at the stylesheet pane's caret.
    void insertCurrent();
    // The snippet of the keyword at index in place of the `replacing` characters in front of
    // the caret (what was typed of it in the completion list).
    void insert(int index, qsizetype replacing = 0);

private:
    QComboBox* m_titles;
    TextPane* m_description;
    TextPane* m_stylesheet;
    std::vector<QString>& m_records;
};
