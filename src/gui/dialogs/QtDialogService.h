// The real dialog layer: QMessageBox, QInputDialog, QFileDialog, QProgressDialog.
#pragma once

#include "core/ui/DialogService.h"

class QMessageBox;

class QtDialogService : public DialogService {
public:
    void information(QObject* parent, const QString& text, const QString& title = {}) override;
    bool okCancel(QObject* parent, const QString& text, const QString& title = {}) override;
    void warning(QObject* parent, const QString& text, const QString& title) override;
    QString inputBox(QObject* parent, const QString& prompt, const QString& title,
                     const QString& defaultText) override;
    FileDialogResult fileDialog(const FileDialogRequest& request) override;
    int listChoice(QObject* parent, const QString& prompt, const QStringList& items,
                   const QString& title = {}) override;
    bool waitWithProgress(QObject* parent, const QString& label, const QString& cancelCaption,
                          const QFuture<void>& work) override;

    // Tests set this so that QFileDialog is Qt's own widget dialog on every platform.
    static void setUseNativeFileDialogs(bool use);

    // Makes the one real layer the application's default (see setDefaultDialogService).
    static void installAsDefault();
};

// The text Ctrl+C puts on the clipboard for a message box: dashes, title, dashes, text, dashes,
// the button captions separated by three spaces, dashes.
QString messageBoxClipboardText(const QString& title, const QString& text,
                                const QStringList& buttons);
QString messageBoxClipboardText(const QMessageBox& box);

// Makes Ctrl+C copy the box and its text selectable with the mouse.
void makeMessageBoxCopyable(QMessageBox& box);
