#include "gui/result/frmDebug.h"

#include "core/files/DocumentCommands.h"
#include "core/files/FileChooser.h"
#include "core/transform/ResultFile.h"
#include "core/ui/DialogService.h"
#include "core/text/ColumnIndex.h"
#include "gui/panes/EditorFeatures.h"
#include "gui/panes/PaneKeyGuard.h"
#include "gui/panes/TextPane.h"
#include "gui/result/LongLineView.h"

#include <QAction>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLocale>
#include <QMenuBar>
#include <QSettings>
#include <QStackedWidget>

#include <memory>

frmDebug::frmDebug(QWidget* parent) : QMainWindow(parent)
{
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("出力結果"));
    mnuFile = menuBar()->addMenu(QStringLiteral("ﾌｧｲﾙ"));
    mnuSave = mnuFile->addAction(QStringLiteral("名前を付けて保存"));
    mnuSave->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
    connect(mnuSave, &QAction::triggered, this, &frmDebug::mnuSave_Click);

    // The central widget always covers the whole client area.
    m_pages = new QStackedWidget(this);
    txtResult = new TextPane(m_pages);
    txtResult->setObjectName(QStringLiteral("txtResult"));
    txtResult->setFont(TextPane::paneFont());
    editor::attach(txtResult, editor::Highlight::Xml);
    guardPaneKeys(txtResult);
    m_pages->addWidget(txtResult);
    setCentralWidget(m_pages);
    const int dpi = logicalDpiX() > 0 ? logicalDpiX() : 96;
    resize(7665 * dpi / 1440, 5220 * dpi / 1440 + menuBar()->sizeHint().height());
}

void frmDebug::showWindow()
{
    if (isMinimized())
        showNormal();
    else
        show();
    raise();
    activateWindow();
}

void frmDebug::mnuSave_Click()
{
    const QString path = files::ChooseResultFile(this);
    if (path.isEmpty())
        return;
    const transform::ResultFileStatus st = transform::writeResultFile(path, resultText());
    if (!st.ok)
        dialogs().information(this, files::writeFailedMessage(st.description));
    else
        files::rememberFileUsed(path);
}

qsizetype frmDebug::longLineThreshold()
{
    bool ok = false;
    const qlonglong v =
        QSettings(QStringLiteral("Tolvane")).value(QStringLiteral("result/longLineThreshold")).toLongLong(&ok);
    return ok && v > 0 ? qsizetype(v) : qsizetype(100000);
}

void frmDebug::showOutput(QString text)
{
    const qsizetype threshold = longLineThreshold();
    const qsizetype longest = text::longestLineLength(text);
    if (longest <= threshold) {
        showTextPane();
        txtResult->setTextWithoutUndo(std::move(text));
        return;
    }
    if (!m_longLines) {
        m_longLines = new LongLineView(m_pages);
        m_pages->addWidget(m_longLines);
        connect(m_longLines, &LongLineView::editRequested, this, &frmDebug::editInTextPane);
    }
    txtResult->setTextWithoutUndo(QString());
    const QLocale c(QLocale::Japanese, QLocale::Japan);
    const QString status =
        QStringLiteral("この出力には %1 文字を超える行があります (最長 %2 文字)。表示の速い読み取り用の表示で開いています。文字を入力すると編集できる表示に切り替わります。")
            .arg(c.toString(qlonglong(threshold)), c.toString(qlonglong(longest)));
    m_longLines->setText(std::move(text), status);
    m_pages->setCurrentWidget(m_longLines);
    m_longLines->setFocus();
}

QString frmDebug::resultText() const
{
    return isLongLineViewShown() ? m_longLines->text() : txtResult->text();
}

bool frmDebug::isLongLineViewShown() const
{
    return m_longLines && m_pages->currentWidget() == m_longLines;
}

void frmDebug::showTextPane()
{
    if (!isLongLineViewShown())
        return;
    m_pages->setCurrentWidget(txtResult);
    m_longLines->clear();
}

void frmDebug::editInTextPane(QKeyEvent* key)
{
    if (!dialogs().okCancel(
            this, QStringLiteral("非常に長い行を含む出力です。編集できる表示に切り替えると、長い行の表示や編集がとても遅くなることがあります。切り替えて編集しますか?")))
        return;
    // The key is replayed after the switch; the event itself goes away with its handler.
    std::unique_ptr<QKeyEvent> replay;
    if (key)
        replay = std::make_unique<QKeyEvent>(key->type(), key->key(), key->modifiers(), key->text(),
                                             key->isAutoRepeat(), ushort(key->count()));
    const qsizetype caret = m_longLines->caretSelStart();
    txtResult->setTextWithoutUndo(m_longLines->text());
    txtResult->setSelStart(caret);
    showTextPane();
    txtResult->setFocus();
    if (replay)
        QCoreApplication::sendEvent(txtResult, replay.get());
}
