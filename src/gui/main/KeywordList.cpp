/*
 * Fills the combo box from the keyword dictionary and keeps each keyword's record at the index of
 * its title. The current index then leads from a title to its record, from which come either the
 * description text or the snippet for the stylesheet pane. The records belong to the caller and
 * must outlive this object.
 */
#include "gui/main/KeywordList.h"

#include "core/dictionary/KeywordDictionary.h"
#include "core/dictionary/SnippetInsert.h"
#include "gui/dialogs/QtDialogService.h"
#include "gui/panes/TextPane.h"

#include <QComboBox>

KeywordList::KeywordList(QComboBox* titles, TextPane* description, TextPane* stylesheet,
                         std::vector<QString>& records)
    : m_titles(titles), m_description(description), m_stylesheet(stylesheet), m_records(records)
{
}

bool KeywordList::load(const QString& programFolder, QWidget* owner)
{
    const auto keywords = dictionary::loadAtStartup(programFolder, [owner](const QString& preset) {
        return dialogs().inputBox(
            owner, QStringLiteral("構文テキスト(xsldic.xml)の場所を指定してください。"), QString(),
            preset);
    });
    // A failed load leaves the combo box and the records as they were.
    if (!keywords)
        return false;
    for (const dictionary::Keyword& k : *keywords) {
        m_titles->addItem(k.title);
        // The index is taken from the combo box, not counted from 0, because it may already hold
        // entries: with one there before loading, the first keyword's record goes to index 1.
        const auto index = std::size_t(m_titles->count() - 1);
        // The cache grows with the list: a dictionary may hold more than 200 keywords.
        if (index >= m_records.size())
            m_records.resize(index + 1);
        m_records[index] = k.record;
    }
    return true;
}

QStringList KeywordList::titles() const
{
    QStringList titles;
    for (int i = 0; i < m_titles->count(); ++i)
        titles.append(m_titles->itemText(i));
    return titles;
}

void KeywordList::describeCurrent()
{
    const int index = m_titles->currentIndex();
    // The index is -1 when nothing is chosen, and an entry without a title has no keyword to
    // describe.
    if (index < 0 || m_titles->itemText(index).isEmpty())
        return;
    m_description->setText(dictionary::descriptionText(m_records.at(std::size_t(index))));
}

void KeywordList::insertCurrent()
{
    const int index = m_titles->currentIndex();
    if (index < 0 || m_titles->itemText(index).isEmpty())
        return;
    insert(index);
}

void KeywordList::insert(int index, qsizetype replacing)
{
    // The index comes from the caller here, so it is checked against the records themselves.
    if (index < 0 || std::size_t(index) >= m_records.size())
        return;
    const QString snippet = dictionary::snippetOf(m_records.at(std::size_t(index)));
    const TextPane::CaretContext ctx = m_stylesheet->caretContext();
    TextEdit edit = dictionary::replaceWithSnippet(ctx.text, ctx.caret, snippet, replacing);
    // The edit was worked out inside ctx.text, so its positions count from there. Adding the
    // offset makes them positions in the pane: with offset 1000, position 20 becomes 1020.
    edit.position += ctx.offset;
    edit.caret += ctx.offset;
    m_stylesheet->applyEdit(edit);
}
