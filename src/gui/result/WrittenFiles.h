// The secondary documents of the run the result window shows (exsl:document and the like):
// a menu of the window lists them, each opens in the window's text and preview, and saving
// the result offers to save them beside it.
#pragma once

#include <QObject>
#include <QStringList>

#include <memory>

class frmDebug;
class QMenu;

namespace transform {
class RunFolder;
}

class WrittenFiles : public QObject {
    Q_OBJECT
public:
    // Adds the menu "書き出したファイル" to window's menu bar; it shows only while there are files.
    explicit WrittenFiles(frmDebug* window);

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

    frmDebug* m_window;
    std::shared_ptr<transform::RunFolder> m_run;
};
