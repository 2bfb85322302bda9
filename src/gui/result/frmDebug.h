// The result window: the output of the last successful application, editable, savable.
#pragma once

#include <QMainWindow>

class LongLineView;
class QAction;
class QKeyEvent;
class QMenu;
class QStackedWidget;
class TextPane;

class frmDebug : public QMainWindow {
    Q_OBJECT
public:
    // Deletes itself when closed; the main window holds the one instance.
    explicit frmDebug(QWidget* parent = nullptr);

    // Opens the window without making it modal and brings it to the front.
    void showWindow();

    // Shows an output: in txtResult, or, when a line of it is longer than
    // longLineThreshold(), in the long-line view, which lays out only what is visible.
    void showOutput(QString text);
    // The text the window holds, as its save writes it.
    QString resultText() const;
    bool isLongLineViewShown() const;
    // Null until an output needed it.
    LongLineView* longLineView() const { return m_longLines; }
    // Characters in a line from which an output goes to the long-line view: the setting
    // "result/longLineThreshold", 100000 when unset.
    static qsizetype longLineThreshold();

    TextPane* txtResult = nullptr;
    QMenu* mnuFile = nullptr;
    QAction* mnuSave = nullptr;

    void mnuSave_Click();

private:
    // After the user agreed, the text goes to txtResult with the caret where it was; key, when
    // given, is then replayed there.
    void editInTextPane(QKeyEvent* key);
    void showTextPane();

    QStackedWidget* m_pages = nullptr;
    LongLineView* m_longLines = nullptr;
};
