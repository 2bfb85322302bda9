/*
 * Runs message boxes, prompts, file and list choosers and a busy wait as Qt dialogs on the stack,
 * each blocking in exec() until the user answers or the work ends. The three message calls share
 * runBox, which first fits the box to the screen and then makes it copyable. A dismissed question
 * comes back as a value the caller must check: false, a null string, -1 or Cancelled.
 */
#include "gui/dialogs/QtDialogService.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QDialogButtonBox>
#include <QEvent>
#include <QEventLoop>
#include <QFileDialog>
#include <QFutureWatcher>
#include <QGridLayout>
#include <QGuiApplication>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace {

// Shared by the whole process and read at each fileDialog call, so a change takes effect with the
// next dialog.
bool g_useNativeFileDialogs = true;

// Gives null for a null object or one that is not a widget; the dialog then has no parent.
QWidget* asWidget(QObject* o)
{
    return qobject_cast<QWidget*>(o);
}

QString titleOr(const QString& title)
{
    return title.isEmpty() ? applicationTitle() : title;
}

QString withoutMnemonic(QString caption)
{
    // "&&" is a literal ampersand; a single "&" marks the mnemonic.
    caption.replace(QLatin1String("&&"), QStringLiteral("\x01"));
    // The doubled ampersands are parked as a control character first, because this removes every
    // one that is left: "&Save && Close" becomes "Save & Close".
    caption.remove(QLatin1Char('&'));
    caption.replace(QStringLiteral("\x01"), QStringLiteral("&"));
    return caption;
}

// Ctrl+C anywhere in the box copies the whole box, unless the user selected part of the text.
class CopyFilter : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::KeyPress)
            return false;
        auto* key = static_cast<QKeyEvent*>(event);
        // Matches the platform's own copy shortcuts, such as Cmd+C on macOS.
        if (key != QKeySequence::Copy)
            return false;
        auto* box = qobject_cast<QMessageBox*>(parent());
        if (!box)
            return false;
        // Letting the event through leaves the label to copy its selected part.
        if (auto* label = qobject_cast<QLabel*>(watched); label && label->hasSelectedText())
            return false;
        QGuiApplication::clipboard()->setText(messageBoxClipboardText(*box));
        // Consumes the key, so that no later handler overwrites the clipboard.
        return true;
    }
};

}  // namespace

// For the buttons OK and Cancel the button line is "OK   Cancel   ": three spaces follow each
// caption, the last one too. Rows of 27 dashes frame the title, the text and the buttons, and
// every line ends in a newline.
QString messageBoxClipboardText(const QString& title, const QString& text,
                                const QStringList& buttons)
{
    const QString dashes(27, QLatin1Char('-'));
    QString buttonLine;
    for (const QString& b : buttons)
        buttonLine += b + QLatin1String("   ");
    const QString nl = QStringLiteral("\n");
    return dashes + nl + title + nl + dashes + nl + text + nl + dashes + nl + buttonLine + nl
        + dashes + nl;
}

// Reads the box's text property and not the label, so a text moved into a scrolled area is still
// copied whole.
QString messageBoxClipboardText(const QMessageBox& box)
{
    QStringList captions;
    for (QAbstractButton* b : box.buttons())
        captions << withoutMnemonic(b->text());
    return messageBoxClipboardText(box.windowTitle(), box.text(), captions);
}

// Key presses go to the child that has the focus, so the filter is put on the box and on each
// child present now. Widgets added later would miss it. The filter is the box's child: it finds
// the box through parent() and is deleted with it.
void makeMessageBoxCopyable(QMessageBox& box)
{
    box.setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto* filter = new CopyFilter(&box);
    box.installEventFilter(filter);
    for (QWidget* child : box.findChildren<QWidget*>())
        child->installEventFilter(filter);
}

// A text taller than the screen (hundreds of messages) goes into a scrolled area, so that the
// box and its buttons stay on the screen; the text itself, and what Ctrl+C copies, stay whole.
static void fitOnScreen(QMessageBox& box)
{
    const QScreen* screen = box.screen() ? box.screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    // This is the object name Qt gives the text label inside QMessageBox. If the label or the grid
    // is not found, the box stays as it is. So does one within 80% of the available height, such
    // as 800 of 1000 pixels.
    auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
    auto* grid = qobject_cast<QGridLayout*>(box.layout());
    if (!label || !grid || box.sizeHint().height() <= area.height() * 8 / 10)
        return;
    int row = 0, column = 0, rows = 1, columns = 1;
    // The cell must be read before the label is removed, since the grid then no longer knows its
    // position.
    grid->getItemPosition(grid->indexOf(label), &row, &column, &rows, &columns);
    grid->removeWidget(label);
    auto* scroll = new QScrollArea(&box);
    scroll->setObjectName(QStringLiteral("messageScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Measured before word wrap is turned on, which changes the size hint. The cap is 70% of the
    // available width: 1330 of 1900 pixels.
    const int width = std::min(label->sizeHint().width(), area.width() * 7 / 10);
    label->setWordWrap(true);
    scroll->setWidget(label);
    // Adds room for the scroll bar, so that it does not take width from the text.
    scroll->setMinimumWidth(width + scroll->verticalScrollBar()->sizeHint().width());
    scroll->setFixedHeight(area.height() / 2);
    grid->addWidget(scroll, row, column, rows, columns);
}

static int runBox(QObject* parent, QMessageBox::Icon icon, const QString& title,
                  const QString& text, QMessageBox::StandardButtons buttons)
{
    QMessageBox box(icon, title, text, buttons, asWidget(parent));
    box.setDefaultButton(QMessageBox::Ok);
    // Esc and the close box then count as Cancel.
    if (buttons & QMessageBox::Cancel)
        box.setEscapeButton(QMessageBox::Cancel);
    // Must come before makeMessageBoxCopyable, so that the scroll area gets the key filter as
    // well.
    fitOnScreen(box);
    makeMessageBoxCopyable(box);
    return box.exec();
}

void QtDialogService::information(QObject* parent, const QString& text, const QString& title)
{
    runBox(parent, QMessageBox::Information, titleOr(title), text, QMessageBox::Ok);
}

bool QtDialogService::okCancel(QObject* parent, const QString& text, const QString& title)
{
    return runBox(parent, QMessageBox::Question, titleOr(title), text,
                  QMessageBox::Ok | QMessageBox::Cancel)
        == QMessageBox::Ok;
}

void QtDialogService::warning(QObject* parent, const QString& text, const QString& title)
{
    runBox(parent, QMessageBox::Warning, titleOr(title), text, QMessageBox::Ok);
}

QString QtDialogService::inputBox(QObject* parent, const QString& prompt, const QString& title,
                                  const QString& defaultText)
{
    QInputDialog dlg(asWidget(parent));
    dlg.setWindowTitle(titleOr(title));
    dlg.setLabelText(prompt);
    dlg.setTextValue(defaultText);
    // Cancel returns a null string; isEmpty() alone cannot tell it from an empty text that was
    // accepted.
    if (dlg.exec() != QDialog::Accepted)
        return QString();
    return dlg.textValue();
}

FileDialogResult QtDialogService::fileDialog(const FileDialogRequest& r)
{
    QFileDialog dlg(asWidget(r.owner));
    if (!r.title.isEmpty())
        dlg.setWindowTitle(r.title);
    const bool save = r.kind == FileDialogRequest::Kind::Save;
    dlg.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    // allowMultiple wins over mustExist; this mode accepts only existing files anyway.
    if (r.allowMultiple)
        dlg.setFileMode(QFileDialog::ExistingFiles);
    else if (r.mustExist)
        dlg.setFileMode(QFileDialog::ExistingFile);
    else
        dlg.setFileMode(QFileDialog::AnyFile);
    // The commands ask before overwriting themselves, where they ask at all.
    dlg.setOption(QFileDialog::DontConfirmOverwrite, true);
    dlg.setOption(QFileDialog::DontUseNativeDialog, !g_useNativeFileDialogs);
    if (!r.filters.isEmpty()) {
        dlg.setNameFilters(r.filters);
        // filterIndex counts from 1. With three filters, 2 selects the middle one, while 0 or 4
        // leaves the dialog's own choice.
        if (r.filterIndex >= 1 && r.filterIndex <= r.filters.size())
            dlg.selectNameFilter(r.filters.at(r.filterIndex - 1));
    }
    if (!r.defaultSuffix.isEmpty())
        dlg.setDefaultSuffix(r.defaultSuffix);
    // Set before the file name, so that a bare name is taken relative to this directory.
    if (!r.directory.isEmpty())
        dlg.setDirectory(r.directory);
    if (!r.fileName.isEmpty())
        dlg.selectFile(r.fileName);

    FileDialogResult result;
    if (dlg.exec() != QDialog::Accepted) {
        result.status = FileDialogResult::Status::Cancelled;
        return result;
    }
    result.files = dlg.selectedFiles();
    // Accepted therefore guarantees at least one file.
    result.status = result.files.isEmpty() ? FileDialogResult::Status::Cancelled
                                           : FileDialogResult::Status::Accepted;
    return result;
}

int QtDialogService::listChoice(QObject* parent, const QString& prompt, const QStringList& items,
                                const QString& title)
{
    QDialog dlg(asWidget(parent));
    dlg.setWindowTitle(titleOr(title));
    auto* layout = new QVBoxLayout(&dlg);
    layout->addWidget(new QLabel(prompt, &dlg));
    auto* list = new QListWidget(&dlg);
    list->setObjectName(QStringLiteral("choices"));
    list->addItems(items);
    // OK without a choice returns 0. With no items the current row stays -1, the same result as
    // Cancel.
    list->setCurrentRow(0);
    layout->addWidget(list);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dlg);
    layout->addWidget(buttons);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dlg, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dlg, &QDialog::reject);
    QObject::connect(list, &QListWidget::itemActivated, &dlg, &QDialog::accept);
    dlg.resize(dlg.sizeHint().expandedTo(QSize(560, 300)));
    if (dlg.exec() != QDialog::Accepted)
        return -1;
    return list->currentRow();
}

bool QtDialogService::waitWithProgress(QObject* parent, const QString& label,
                                       const QString& cancelCaption, const QFuture<void>& work)
{
    // Work that is already done shows no box at all.
    if (work.isFinished())
        return true;
    QProgressDialog box(label, cancelCaption, 0, 0, asWidget(parent));  // 0..0: a busy indicator
    box.setWindowTitle(applicationTitle());
    box.setWindowModality(Qt::ApplicationModal);
    box.setMinimumDuration(0);
    box.setAutoReset(false);
    box.setAutoClose(false);
    bool finished = false;
    QFutureWatcher<void> watcher;
    // Connected before setFuture, so that work ending in between is not missed. The signal arrives
    // through the event loop that exec() runs.
    QObject::connect(&watcher, &QFutureWatcherBase::finished, &box, [&] {
        finished = true;
        box.accept();
    });
    watcher.setFuture(work);
    // The button, Esc and the close box all end exec(); only the work's end counts as done.
    box.exec();
    // False only says that the wait was broken off: the future is not cancelled here and its work
    // may still be running.
    return finished;
}

void QtDialogService::setUseNativeFileDialogs(bool use)
{
    g_useNativeFileDialogs = use;
}

void QtDialogService::installAsDefault()
{
    // Created at the first call and kept until the program ends, so the registered pointer stays
    // valid; later calls register the same object.
    static QtDialogService real;
    setDefaultDialogService(&real);
}
