// The secondary documents of the run the result window shows (exsl:document and the like):
// a menu of the window lists them, each opens in the window's text and preview, and saving
// the result offers to save them beside it.
#pragma once

#include "core/xml/TransformResult.h"

#include <QByteArray>
#include <QObject>
#include <QStringList>

#include <memory>

class QMainWindow;
class QMenu;

namespace transform {
class RunFolder;
}

// What the list needs of the window that shows the run (the result window).
class RunView {
public:
    virtual QMainWindow* runWindow() = 0;
    // Relative URLs of the shown document resolve against folder; empty: the files' own.
    virtual void setRunFolder(const QString& folder) = 0;
    virtual void showRunOutput() = 0;
    virtual void showRunFile(QByteArray utf8, xml::OutputMethod method) = 0;

protected:
    ~RunView() = default;
};

class WrittenFiles : public QObject {
    Q_OBJECT
public:
    // Adds the menu "書き出したファイル" to window's menu bar; it shows only while there are files.
    explicit WrittenFiles(RunView& view, QObject* parent = nullptr);

    // The run's folder and what it wrote (null: a run that wrote nothing). The folder lives as
    // long as this holds it.
    void setRun(std::shared_ptr<transform::RunFolder> run);
    const transform::RunFolder* run() const { return m_run.get(); }
    QStringList files() const;

    // Shows one of the files (relative to the folder) in the window; "" the run's output again.
    void open(const QString& file);
    // After the result was saved at savedPath: asks whether the files go beside it too, keeping
    // their relative paths, and copies them.
    void offerToSave(const QString& savedPath);

    QMenu* menu = nullptr;

private:
    void rebuildMenu();

    RunView& m_view;
    QMainWindow* m_window;
    std::shared_ptr<transform::RunFolder> m_run;
};
