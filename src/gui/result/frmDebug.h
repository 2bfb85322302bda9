// The result window: the output of the last successful application, editable, savable, and
// rendered beside the text when it is HTML.
#pragma once

#include "core/xml/TransformResult.h"
#include "gui/result/WrittenFiles.h"

#include <QMainWindow>

#include <memory>

class LongLineView;
class QAction;
class QKeyEvent;
class QMenu;
class QStackedWidget;
class QTabWidget;
class QTimer;
class ResultPreview;
class TextPane;
class WrittenFiles;

namespace transform {
class RunFolder;
}

class frmDebug : public QMainWindow, public RunView {
    Q_OBJECT
public:
    // Deletes itself when closed; the main window holds the one instance.
    explicit frmDebug(QWidget* parent = nullptr);

    // Opens the window without making it modal and brings it to the front.
    void showWindow();

    // Shows an output: in txtResult, or, when a line of it is longer than
    // longLineThreshold(), in the long-line view, which lays out only what is visible; and
    // in the preview, with how it was serialised and the files it came from (empty: none),
    // whose folders relative URLs resolve against.
    void showOutput(const QString& text, xml::OutputMethod method = xml::OutputMethod::Xml,
                    const QString& xmlPath = {}, const QString& xslPath = {},
                    const QString& programFolder = {});
    // The same for the engine's UTF-8, which goes to the text view as it is.
    void showOutputUtf8(QByteArray utf8, xml::OutputMethod method = xml::OutputMethod::Xml,
                        const QString& xmlPath = {}, const QString& xslPath = {},
                        const QString& programFolder = {});
    // The output of a run that may have written secondary documents into run's folder: those
    // are listed in writtenFiles, and the preview resolves relative URLs against that folder.
    void showRun(QByteArray utf8, xml::OutputMethod method, const QString& xmlPath,
                 const QString& xslPath, const QString& programFolder,
                 std::shared_ptr<transform::RunFolder> run);
    // One of the run's files in place of its output, and the output again.
    void showRunFile(QByteArray utf8, xml::OutputMethod method) override;
    void showRunOutput() override;
    // The folder of the shown run's secondary documents; empty: none.
    void setRunFolder(const QString& folder) override { m_runFolder = folder; }
    QMainWindow* runWindow() override { return this; }
    WrittenFiles* writtenFiles = nullptr;

    // The text the window holds, as its save writes it.
    QString resultText() const;
    bool isLongLineViewShown() const;
    // Null until an output needed it.
    LongLineView* longLineView() const { return m_longLines; }
    // Characters in a line from which an output goes to the long-line view: the setting
    // "result/longLineThreshold", 100000 when unset.
    static qsizetype longLineThreshold();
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

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    // The output goes to the preview when the preview is shown: hidden, it would hold a copy
    // of the whole output beside the view's own, the former one through the next run too.
    void outputToPreview(const QByteArray& utf8);
    // After the user agreed, the text goes to txtResult with the caret where it was; key, when
    // given, is then replayed there.
    void editInTextPane(QKeyEvent* key);
    void showTextPane();
    void textEdited();

    QStackedWidget* m_pages = nullptr;
    LongLineView* m_longLines = nullptr;
    QTimer* m_editTimer = nullptr;
    xml::OutputMethod m_method = xml::OutputMethod::Xml;
    QString m_xmlPath;
    QString m_xslPath;
    QString m_programFolder;
    QString m_savedPath;  // where the result was last saved
    QString m_runFolder;  // see setRunFolder
    QByteArray m_runOutput;  // a run with written files: its output, to come back to
    xml::OutputMethod m_runMethod = xml::OutputMethod::Xml;
    bool m_previewBehind = false;  // the preview waits for the shown output until it is shown
};
