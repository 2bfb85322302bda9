// The result window: the output of the last successful application, editable, savable, and
// rendered beside the text when it is HTML.
#pragma once

#include "core/xml/XmlDocument.h"

#include <QMainWindow>

class QAction;
class QMenu;
class QTabWidget;
class QTimer;
class ResultPreview;
class TextPane;

class frmDebug : public QMainWindow {
    Q_OBJECT
public:
    // Deletes itself when closed; the main window holds the one instance.
    explicit frmDebug(QWidget* parent = nullptr);

    // Opens the window without making it modal and brings it to the front.
    void showWindow();

    // Tells the preview about the output just put into txtResult: how it was serialised and
    // the files it came from (empty: none), whose folders relative URLs resolve against.
    void showOutput(const QString& text, xml::OutputMethod method, const QString& xmlPath,
                    const QString& xslPath, const QString& programFolder);
    // The folder the preview resolves relative URLs against.
    QString baseFolder() const;

    TextPane* txtResult = nullptr;
    ResultPreview* preview = nullptr;
    QTabWidget* tabViews = nullptr;  // "テキスト" and "プレビュー"
    QMenu* mnuFile = nullptr;
    QAction* mnuSave = nullptr;
    QAction* mnuBrowser = nullptr;
    QMenu* mnuView = nullptr;
    QAction* mnuJavaScript = nullptr;

    void mnuSave_Click();
    void mnuBrowser_Click();

    // How long after the last edit of the text the preview follows it.
    static constexpr int kEditDelayMs = 700;

private:
    void textEdited();

    QTimer* m_editTimer = nullptr;
    xml::OutputMethod m_method = xml::OutputMethod::Xml;
    QString m_xmlPath;
    QString m_xslPath;
    QString m_programFolder;
    QString m_savedPath;  // where the result was last saved
};
