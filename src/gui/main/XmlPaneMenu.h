// The XML pane's context menu: the pane's own entries and "XPathをコピー", whatever widget the
// pane is.
#pragma once

#include <QObject>

#include <functional>

class QMenu;
class TextPane;

class XmlPaneMenu : public QObject {
    Q_OBJECT
public:
    XmlPaneMenu(TextPane* pane, QObject* parent = nullptr);

    // The menu; the caller owns it.
    QMenu* create();
    // The path of the element at the pane's caret to the clipboard; nothing outside the root
    // element.
    void copyXPathAtCaret();

    // Further entries of the window's features, added after the XPath one.
    std::function<void(QMenu*)> extend;

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    TextPane* m_pane;
};
