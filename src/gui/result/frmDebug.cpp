#include "gui/result/frmDebug.h"

#include "core/files/FileChooser.h"
#include "core/transform/ResultFile.h"
#include "core/ui/DialogService.h"
#include "gui/panes/EditorFeatures.h"
#include "gui/panes/TextPane.h"

#include <QAction>
#include <QMenuBar>

frmDebug::frmDebug(QWidget* parent) : QMainWindow(parent)
{
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("出力結果"));
    mnuFile = menuBar()->addMenu(QStringLiteral("ﾌｧｲﾙ"));
    mnuSave = mnuFile->addAction(QStringLiteral("名前を付けて保存"));
    mnuSave->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
    connect(mnuSave, &QAction::triggered, this, &frmDebug::mnuSave_Click);

    // The central widget always covers the whole client area.
    txtResult = new TextPane(this);
    txtResult->setObjectName(QStringLiteral("txtResult"));
    txtResult->setFont(TextPane::paneFont());
    editor::attach(txtResult, editor::Highlight::Xml);
    setCentralWidget(txtResult);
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
    const transform::ResultFileStatus st = transform::writeResultFile(path, txtResult->text());
    if (!st.ok)
        dialogs().information(this, st.description);
}
