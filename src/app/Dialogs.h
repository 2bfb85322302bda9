// The one dialog layer: every modal interaction of the program goes through it, so that tests
// can replace it with a scripted one.
#pragma once

#include <QFuture>
#include <QString>
#include <QStringList>

class QWidget;
class QMessageBox;

// What a file dialog is asked to show.
struct FileDialogRequest {
    enum class Kind { Open, Save };
    Kind kind = Kind::Open;
    QWidget* owner = nullptr;
    QString title;          // empty: the toolkit's own caption
    QStringList filters;    // "description (pattern)"; empty: no filter
    qsizetype filterIndex = 0;  // 1-based index of the filter selected at start; 0: the first
    QString defaultSuffix;  // added to a typed name without an extension
    QString directory;      // start folder; empty: the toolkit's choice
    QString fileName;       // name shown at start
    bool allowMultiple = false;
    // An open dialog that also takes a name that does not exist yet.
    bool acceptNonExisting = false;
};

struct FileDialogResult {
    enum class Status { Accepted, Cancelled, Failed };
    Status status = Status::Cancelled;
    QStringList files;      // full paths, when accepted
    int extendedError = 0;  // the dialog's own error code, when it failed
};

class DialogService {
public:
    virtual ~DialogService() = default;

    // Information icon, OK. An empty title shows the application's title.
    virtual void information(QWidget* parent, const QString& text, const QString& title = {}) = 0;
    // Question icon, OK and Cancel, OK the default; true only for OK.
    virtual bool okCancel(QWidget* parent, const QString& text, const QString& title = {}) = 0;
    // Exclamation icon, OK, a title of its own.
    virtual void warning(QWidget* parent, const QString& text, const QString& title) = 0;
    // Prompt, OK/Cancel, editable text preset; the edited text after OK, "" after Cancel.
    virtual QString inputBox(QWidget* parent, const QString& prompt, const QString& title,
                             const QString& defaultText) = 0;
    virtual FileDialogResult fileDialog(const FileDialogRequest& request) = 0;
    // Application-modal box with a busy indicator, label and one button, cancelCaption, until
    // work finishes (work runs on another thread). True when it finished; false as soon as the
    // user pressed the button or closed the box: stopping the work is the caller's business.
    // This default waits without a box, holding user input back.
    virtual bool waitWithProgress(QWidget* parent, const QString& label,
                                  const QString& cancelCaption, const QFuture<void>& work);
};

// The application's title, shown by every box that is given none.
QString applicationTitle();

// The real layer: QMessageBox, QInputDialog, QFileDialog.
class QtDialogService : public DialogService {
public:
    void information(QWidget* parent, const QString& text, const QString& title = {}) override;
    bool okCancel(QWidget* parent, const QString& text, const QString& title = {}) override;
    void warning(QWidget* parent, const QString& text, const QString& title) override;
    QString inputBox(QWidget* parent, const QString& prompt, const QString& title,
                     const QString& defaultText) override;
    FileDialogResult fileDialog(const FileDialogRequest& request) override;
    bool waitWithProgress(QWidget* parent, const QString& label, const QString& cancelCaption,
                          const QFuture<void>& work) override;

    // Tests set this so that QFileDialog is Qt's own widget dialog on every platform.
    static void setUseNativeFileDialogs(bool use);
};

// The text Ctrl+C puts on the clipboard for a message box: dashes, title, dashes, text, dashes,
// the button captions separated by three spaces, dashes.
QString messageBoxClipboardText(const QString& title, const QString& text,
                                const QStringList& buttons);
QString messageBoxClipboardText(const QMessageBox& box);

// Makes Ctrl+C copy the box and its text selectable with the mouse.
void makeMessageBoxCopyable(QMessageBox& box);

// The layer the application uses; the real one unless a test installed another.
DialogService& dialogs();
void setDialogService(DialogService* service);  // nullptr restores the real one
