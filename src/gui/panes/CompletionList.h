// The stylesheet pane's completion list: the component's own autocompletion list, filled with
// what fits the caret's place. It opens on its own after "<", "</" and where a name begins in
// an expression attribute, and anywhere on Ctrl+Space, which also offers the keywords.
#pragma once

#include "core/text/Completion.h"

#include <QObject>
#include <QSet>
#include <QStringList>

#include <functional>
#include <memory>

class TextPane;

class CompletionList : public QObject {
    Q_OBJECT
public:
    using Names = std::function<std::shared_ptr<const completion::DocumentNames>()>;
    struct Keywords {
        // The titles offered, in the keyword list's order.
        std::function<QStringList()> titles;
        // Inserts the keyword's snippet in place of the `replacing` characters in front of the
        // caret.
        std::function<void(const QString& title, qsizetype replacing)> insert;
    };

    CompletionList(TextPane* pane, Names names, Keywords keywords);

    // Opens the list for the caret's place; `requested` (Ctrl+Space) adds the keywords and
    // opens where typing alone would not. False when there is nothing to offer.
    bool open(bool requested);
    bool isOpen() const;
    // What the list offers while it is open.
    const QStringList& items() const { return m_items; }

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void charAdded(int ch);
    void accepted(const char* text, int position);

    TextPane* m_pane;
    Names m_names;
    Keywords m_keywords;
    QStringList m_items;
    QSet<QString> m_keywordItems;
    completion::Context m_context = completion::Context::Content;
};
