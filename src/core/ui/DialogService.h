// The one dialog layer: every modal interaction of the program goes through it, so that tests
// can replace it with a scripted one. The commands see only this interface; the boxes
// themselves are the user interface's business.
#pragma once

#include <QFuture>
#include <QString>
#include <QStringList>

class QObject;

// What a file dialog is asked to show.
struct FileDialogRequest {
    enum class Kind { Open, Save };
    Kind kind = Kind::Open;
    QObject* owner = nullptr;   // the window the dialog belongs to
    QString title;              // empty: the toolkit's own caption
    QStringList filters;        // "description (pattern)"; empty: no filter
    qsizetype filterIndex = 0;  // 1-based index of the filter selected at start; 0: the first
    QString defaultSuffix;      // added to a typed name without an extension
    QString directory;          // start folder; empty: the toolkit's choice
    QString fileName;           // name shown at start
    bool allowMultiple = false;
    // An open dialog that names a file to be created.
    bool acceptNonExisting = false;
    // The dialog itself refuses a name that does not exist; otherwise the caller finds out.
    bool mustExist = false;
};

struct FileDialogResult {
    enum class Status { Accepted, Cancelled, Failed };
    Status status = Status::Cancelled;
    QStringList files;      // full paths, when accepted
    int extendedError = 0;  // the dialog's own error code, when it failed
};

// `parent` is the window a box belongs to (a widget in the real layer); null: none.
class DialogService {
public:
    virtual ~DialogService() = default;

    // Information icon, OK. An empty title shows the application's title.
    virtual void information(QObject* parent, const QString& text, const QString& title = {}) = 0;
    // Question icon, OK and Cancel, OK the default; true only for OK.
    virtual bool okCancel(QObject* parent, const QString& text, const QString& title = {}) = 0;
    // Exclamation icon, OK, a title of its own.
    virtual void warning(QObject* parent, const QString& text, const QString& title) = 0;
    // Prompt, OK/Cancel, editable text preset; the edited text after OK, "" after Cancel.
    virtual QString inputBox(QObject* parent, const QString& prompt, const QString& title,
                             const QString& defaultText) = 0;
    virtual FileDialogResult fileDialog(const FileDialogRequest& request) = 0;
    // A list to pick one entry from, the first selected, OK/Cancel: the entry's index after OK,
    // -1 after Cancel. This default answers Cancel.
    virtual int listChoice(QObject* parent, const QString& prompt, const QStringList& items,
                           const QString& title = {});
    // Application-modal box with a busy indicator, label and one button, cancelCaption, until
    // work finishes (work runs on another thread). True when it finished; false as soon as the
    // user pressed the button or closed the box: stopping the work is the caller's business.
    // This default waits without a box, holding user input back.
    virtual bool waitWithProgress(QObject* parent, const QString& label,
                                  const QString& cancelCaption, const QFuture<void>& work);
};

// The application's title, shown by every box that is given none.
QString applicationTitle();

// The layer the commands use: the one a test installed, else the application's real one.
DialogService& dialogs();
void setDialogService(DialogService* service);  // nullptr restores the real one
// The user interface installs its real layer once at start; it must outlive every command.
void setDefaultDialogService(DialogService* service);
