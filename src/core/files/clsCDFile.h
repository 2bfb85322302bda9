// The file dialog class: one instance per question. Set the properties, call ShowOpen or
// ShowSave, then read FileName, FileTitle, DirectoryName, ExtendedError and errorNumber().
#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>

class QObject;

namespace files {

// Option bits of flags that the class itself looks at; every other bit is passed on unchanged.
constexpr std::int32_t OFN_HIDEREADONLY = 0x4;
constexpr std::int32_t OFN_NOCHANGEDIR = 0x8;
constexpr std::int32_t OFN_ALLOWMULTISELECT = 0x200;
constexpr std::int32_t OFN_PATHMUSTEXIST = 0x800;
constexpr std::int32_t OFN_FILEMUSTEXIST = 0x1000;
constexpr std::int32_t OFN_EXPLORER = 0x80000;

// What errorNumber() holds after a cancelled dialog when CancelError is True.
constexpr int kCancelErrorNumber = 32755;

// The length of the name buffer the dialog is given: values up to 255 count as 255.
std::int32_t nameBufferLength(std::int32_t maxFileSize);
// The name the dialog shows at start: FileName cut to one less than the name buffer's length.
QString initialFileName(const QString& fileName, std::int32_t maxFileSize);
// The dialog's name filters for a "description|pattern|..." list. Patterns also match their
// other-case spelling: the dialog compares names case-sensitively where the file system does.
QStringList dialogNameFilters(const QString& filter);

// The outcome the dialog leaves in FileName, FileTitle (when given) and DirectoryName for the
// chosen full paths, by the multiple-selection bits of flags.
struct DialogOutcome {
    QString fileName;
    QString directoryName;
    bool hasFileTitle = false;
    QString fileTitle;
};
DialogOutcome outcomeFor(const QStringList& chosen, std::int32_t flags);

class clsCDFile {
public:
    QString DirectoryName() const { return mstrDirectoryName; }

    QString Filter() const { return mstrFilter; }
    void setFilter(const QString& Setting) { mstrFilter = Setting; }

    // The window that owns the dialog.
    void setHWnd(QObject* Setting) { mhWnd = Setting; }

    void ShowOpen() { ShowFileDialog(1); }
    void ShowSave() { ShowFileDialog(2); }

    QString FileName() const { return mstrFileName; }
    void setFileName(const QString& Setting) { mstrFileName = Setting; }

    std::int16_t FilterIndex() const { return mintFilterIndex; }
    void setFilterIndex(std::int16_t Setting) { mintFilterIndex = Setting; }

    void setCancelError(bool Setting) { mblnCancelError = Setting; }

    QString DefaultExt() const { return mstrDefaultExt; }
    void setDefaultExt(const QString& Setting) { mstrDefaultExt = Setting; }

    QString DialogTitle() const { return mstrDialogTitle; }
    void setDialogTitle(const QString& Setting) { mstrDialogTitle = Setting; }

    std::int32_t flags() const { return mlngFlags; }
    void setFlags(std::int32_t Setting) { mlngFlags = Setting; }

    void setInitDir(const QString& Setting) { mstrInitDir = Setting; }

    std::int32_t MaxFileSize() const { return mlngMaxFileSize; }
    void setMaxFileSize(std::int32_t Setting) { mlngMaxFileSize = Setting; }

    QString FileTitle() const { return mstrFileTitle; }
    void setFileTitle(const QString& Setting) { mstrFileTitle = Setting; }

    std::int32_t ExtendedError() const { return mlngExtendedError; }

    // An open dialog that also takes the name of a file that does not exist yet (the Windows
    // open dialog does so unless told otherwise; Qt's refuses it unless told).
    void setAcceptNonExisting(bool Setting) { mblnAcceptNonExisting = Setting; }

    // The error status of the last ShowOpen/ShowSave: kCancelErrorNumber when the dialog
    // closed without a choice and CancelError is True, 0 otherwise.
    int errorNumber() const { return mintErrorNumber; }

private:
    void ShowFileDialog(std::int16_t kind);

    QString mstrDirectoryName;
    QString mstrFilter;
    QObject* mhWnd = nullptr;
    QString mstrFileName;
    std::int16_t mintFilterIndex = 0;
    bool mblnCancelError = false;
    QString mstrDefaultExt;
    QString mstrDialogTitle;
    std::int32_t mlngFlags = 0;
    QString mstrInitDir;
    std::int32_t mlngMaxFileSize = 0;
    QString mstrFileTitle;
    std::int32_t mlngExtendedError = 0;
    bool mblnAcceptNonExisting = false;
    int mintErrorNumber = 0;
};

}  // namespace files
