// The file dialog class, the file questions built on it, and both through the real dialogs.
#include "FileCommandTest.h"
#include "ScriptedDialogs.h"
#include "core/files/FileChooser.h"
#include "core/files/clsCDFile.h"
#include "frmMainTestAccess.h"
#include "gui/dialogs/QtDialogService.h"

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QTimer>

#include <functional>
#include <stdexcept>

using namespace testsupport;

using files::clsCDFile;

namespace {

// A dialog layer whose file dialog throws, as an unexpected failure inside the dialog would.
class ThrowingFileDialog : public ScriptedDialogs {
public:
    FileDialogResult fileDialog(const FileDialogRequest& r) override
    {
        // Recorded before the throw, so the failed request is calls[0] and the warning that
        // follows it is calls[1].
        ScriptedDialogs::calls.push_back({QStringLiteral("fileDialog"), r.title, {}, {}, r});
        throw std::runtime_error("the dialog broke");
    }
};

// Real message boxes, scripted file dialogs.
class RealBoxes : public QtDialogService {
public:
    // Keeps only a reference: the scripted dialogs must outlive this object.
    explicit RealBoxes(ScriptedDialogs& files) : m_files(files) { }
    FileDialogResult fileDialog(const FileDialogRequest& r) override
    {
        // Only the choice of a file is answered from the script; message boxes come from
        // QtDialogService and really open.
        return m_files.fileDialog(r);
    }

private:
    ScriptedDialogs& m_files;
};

// Runs `act` on the first modal widget of type T once it is the active window, then stops.
template <typename T>
class WhenModal {
public:
    // A modal dialog blocks the code that opens it, so the action has to be set up beforehand. The
    // timer then fires inside the dialog's own event loop. The object must live until the dialog
    // has closed, because the timer's lambda uses this.
    explicit WhenModal(std::function<void(T*)> act) : m_act(std::move(act))
    {
        m_timer.setInterval(20);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            auto* w = qobject_cast<T*>(QApplication::activeModalWidget());
            // The cast gives null both when no modal widget is open and when it is of another
            // type. Waiting for the active window as well makes sure that the keys sent by the
            // action arrive.
            if (!w || QApplication::activeWindow() != w)
                return;
            // Stopped before the action runs: the action may process events while the dialog is
            // still open, and a further tick would start it a second time.
            m_timer.stop();
            done = true;
            m_act(w);
        });
        m_timer.start();
    }
    // Lets the test tell that the dialog really appeared; without it, a dialog that never opened
    // would look like an action without effect.
    bool done = false;

private:
    std::function<void(T*)> m_act;
    QTimer m_timer;
};

}  // namespace

// Makes the status usable as a column of test data, which Qt Test stores by metatype.
Q_DECLARE_METATYPE(FileDialogResult::Status)

class TestFileDialog : public FileCommandTest {
    Q_OBJECT

private slots:
    // The dialog class.
    void nameBuffer_data();
    void nameBuffer();
    void nameFilters_data();
    void nameFilters();
    void initialProperties();
    void requestFromProperties();
    void noChoice_data();
    void noChoice();
    void outcome_data();
    void outcome();
    void errorInsideShowsWarning();

    // The file questions.
    void chooserRequests_data();
    void chooserRequests();
    void chooserOtherKinds_data();
    void chooserOtherKinds();

    // Through the real dialogs.
    void realFileDialogOpensXml();
    void realOverwriteQuestionEscape();
};

// ---------------------------------------------------------------------------------------------
// The dialog class

void TestFileDialog::nameBuffer_data()
{
    QTest::addColumn<int>("maxFileSize");
    QTest::addColumn<int>("nameLength");
    QTest::addColumn<int>("bufferLength");
    QTest::addColumn<int>("shownLength");

    // Zero and negative sizes give a buffer of 255, and the larger sizes here are taken as they
    // are. The name shown may be one character shorter than the buffer: 254 for 255, 255 for 256.
    QTest::newRow("initial 0") << 0 << 10 << 255 << 10;
    QTest::newRow("negative") << -4 << 10 << 255 << 10;
    QTest::newRow("0, long name cut to 254") << 0 << 300 << 255 << 254;
    QTest::newRow("255, 254 characters kept") << 255 << 254 << 255 << 254;
    QTest::newRow("256, long name cut to 255") << 256 << 300 << 256 << 255;
    QTest::newRow("1000, 300 characters kept") << 1000 << 300 << 1000 << 300;
}

void TestFileDialog::nameBuffer()
{
    QFETCH(int, maxFileSize);
    QFETCH(int, nameLength);
    QFETCH(int, bufferLength);
    QFETCH(int, shownLength);
    QCOMPARE(files::nameBufferLength(maxFileSize), bufferLength);
    QString name;
    // The letters cycle so that a cut at the wrong end shows: dropping the first 46 of 300
    // characters would leave a name starting with u instead of a.
    for (int i = 0; i < nameLength; ++i)
        name += QChar(u'a' + i % 26);
    QCOMPARE(files::initialFileName(name, maxFileSize), name.left(shownLength));

    // What reaches the dialog.
    clsCDFile cd;
    cd.setMaxFileSize(maxFileSize);
    cd.setFileName(name);
    // The scripted answer has to be queued before the call that consumes it.
    m_dialogs->answerFileCancel();
    cd.ShowOpen();
    QCOMPARE(m_dialogs->calls.size(), size_t(1));
    QCOMPARE(m_dialogs->calls[0].request.fileName, name.left(shownLength));
    // The cut applies to the request alone; after a cancel the property still holds the full name.
    QCOMPARE(cd.FileName(), name);
}

void TestFileDialog::nameFilters_data()
{
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QStringList>("expected");
    // A filter is a description and a pattern separated by "|". The pattern is followed by its
    // lower-case and upper-case forms, leaving out those already present, so that files match on
    // file systems that tell case apart.
    QTest::newRow("upper-case pattern") << QStringLiteral("XML ﾌｧｲﾙ|*.XML")
                                        << QStringList {QStringLiteral("XML ﾌｧｲﾙ (*.XML *.xml)")};
    QTest::newRow("lower-case pattern")
        << QStringLiteral("html ﾌｧｲﾙ|*.html")
        << QStringList {QStringLiteral("html ﾌｧｲﾙ (*.html *.HTML)")};
    // The one kind of pattern that yields three forms: as written, all lower, all upper.
    QTest::newRow("mixed case") << QStringLiteral("A|*.Xsl")
                                << QStringList {QStringLiteral("A (*.Xsl *.xsl *.XSL)")};
    QTest::newRow("no letters") << QStringLiteral("All|*")
                                << QStringList {QStringLiteral("All (*)")};
    // A semicolon separates the patterns of one description, and each is expanded on its own, in
    // the order given: *.xml gains *.XML, then *.XSL gains *.xsl.
    QTest::newRow("pattern list, two pairs")
        << QStringLiteral("X|*.xml;*.XSL|H|*.htm")
        << QStringList {QStringLiteral("X (*.xml *.XML *.XSL *.xsl)"),
                        QStringLiteral("H (*.htm *.HTM)")};
    QTest::newRow("empty: no filter") << QString() << QStringList {};
}

void TestFileDialog::nameFilters()
{
    QFETCH(QString, filter);
    QFETCH(QStringList, expected);
    QCOMPARE(files::dialogNameFilters(filter), expected);
}

void TestFileDialog::initialProperties()
{
    const clsCDFile cd;
    QCOMPARE(cd.DirectoryName(), QString());
    QCOMPARE(cd.Filter(), QString());
    QCOMPARE(cd.FileName(), QString());
    QCOMPARE(cd.FilterIndex(), std::int16_t(0));
    QCOMPARE(cd.DefaultExt(), QString());
    QCOMPARE(cd.DialogTitle(), QString());
    QCOMPARE(cd.flags(), 0);
    // The property reads back as 0 even though the buffer used for a size of 0 is 255.
    QCOMPARE(cd.MaxFileSize(), 0);
    QCOMPARE(cd.FileTitle(), QString());
    QCOMPARE(cd.ExtendedError(), 0);
    QCOMPARE(cd.errorNumber(), 0);
}

void TestFileDialog::requestFromProperties()
{
    clsCDFile cd;
    cd.setHWnd(m_w.get());
    cd.setFilter(QStringLiteral("A|*.a|B|*.b"));
    cd.setFilterIndex(2);
    cd.setDefaultExt(QStringLiteral("b"));
    cd.setDialogTitle(QStringLiteral("題"));
    cd.setInitDir(m_docs->path());
    cd.setFileName(QStringLiteral("start.b"));
    // Of these bits only the multiple selection is looked for in the request, as allowMultiple.
    cd.setFlags(files::OFN_ALLOWMULTISELECT | files::OFN_EXPLORER | 12);
    cd.setAcceptNonExisting(true);
    // One answer for ShowOpen and one for ShowSave, which both build their request from the same
    // properties.
    m_dialogs->answerFileCancel();
    m_dialogs->answerFileCancel();
    cd.ShowOpen();
    cd.ShowSave();

    QCOMPARE(m_dialogs->calls.size(), size_t(2));
    const FileDialogRequest& open = m_dialogs->calls[0].request;
    QCOMPARE(open.kind, FileDialogRequest::Kind::Open);
    QCOMPARE(open.owner, m_w.get());
    QCOMPARE(open.title, QStringLiteral("題"));
    QCOMPARE(open.filters,
             (QStringList {QStringLiteral("A (*.a *.A)"), QStringLiteral("B (*.b *.B)")}));
    // Passed on unchanged: 2 means the second filter here, so it counts from 1.
    QCOMPARE(open.filterIndex, qsizetype(2));
    QCOMPARE(open.defaultSuffix, QStringLiteral("b"));
    QCOMPARE(open.directory, m_docs->path());
    QCOMPARE(open.fileName, QStringLiteral("start.b"));
    QVERIFY(open.allowMultiple);
    QVERIFY(open.acceptNonExisting);
    const FileDialogRequest& save = m_dialogs->calls[1].request;
    QCOMPARE(save.kind, FileDialogRequest::Kind::Save);
    QCOMPARE(save.filters, open.filters);
    // FilterIndex is never written back.
    QCOMPARE(cd.FilterIndex(), std::int16_t(2));
}

void TestFileDialog::noChoice_data()
{
    QTest::addColumn<bool>("cancelError");
    QTest::addColumn<FileDialogResult::Status>("status");
    QTest::addColumn<int>("errorNumber");
    QTest::addColumn<int>("extendedError");

    using S = FileDialogResult::Status;
    // With CancelError set, the lack of a choice is reported as an error number; without it, the
    // caller sees 0 and an unchanged file name.
    QTest::newRow("cancel, CancelError") << true << S::Cancelled << 32755 << 0;
    QTest::newRow("cancel, no CancelError") << false << S::Cancelled << 0 << 0;
    // A failure gives the same error number as a cancel; the extended error is what tells them
    // apart.
    QTest::newRow("failed, CancelError") << true << S::Failed << 32755 << 0x3003;
    QTest::newRow("failed, no CancelError") << false << S::Failed << 0 << 0x3003;
    // Accepted with an empty file list is treated like a cancel, so a caller that sees no error
    // has a file name.
    QTest::newRow("accepted without a file") << true << S::Accepted << 32755 << 0;
}

void TestFileDialog::noChoice()
{
    QFETCH(bool, cancelError);
    QFETCH(FileDialogResult::Status, status);
    QFETCH(int, errorNumber);
    QFETCH(int, extendedError);

    clsCDFile cd;
    cd.setCancelError(cancelError);
    cd.setFileName(QStringLiteral("before.xml"));
    cd.setFileTitle(QStringLiteral("before"));
    FileDialogResult r;
    r.status = status;
    // Set for the cancelled and accepted rows too, which expect 0: the extended error is taken
    // over only when the status is Failed.
    r.extendedError = 0x3003;
    // The second round starts from the state the first one left, which shows that repeated calls
    // without a choice change nothing further.
    for (int i = 0; i < 2; ++i) {
        m_dialogs->answerFileResult(r);
        cd.ShowSave();
        QCOMPARE(cd.errorNumber(), errorNumber);
        QCOMPARE(cd.ExtendedError(), extendedError);
        QCOMPARE(cd.FileName(), QStringLiteral("before.xml"));
        QCOMPARE(cd.FileTitle(), QStringLiteral("before"));
        // No folder is derived from before.xml either: DirectoryName is filled only by a choice.
        QCOMPARE(cd.DirectoryName(), QString());
    }
    // The next call starts with a clean status.
    m_dialogs->answerFile(doc(QStringLiteral("a.xml")));
    // After two calls that may have left error numbers, a successful one has to reset both.
    cd.ShowOpen();
    QCOMPARE(cd.errorNumber(), 0);
    QCOMPARE(cd.ExtendedError(), 0);
    QCOMPARE(cd.FileName(), doc(QStringLiteral("a.xml")));
}

void TestFileDialog::outcome_data()
{
    QTest::addColumn<int>("flags");
    QTest::addColumn<QStringList>("chosen");  // names in the documents folder
    QTest::addColumn<QString>("fileName");    // "{d}" the folder, "|" a NUL
    QTest::addColumn<QString>("directoryName");
    QTest::addColumn<QString>("fileTitle");

    const int multi = files::OFN_ALLOWMULTISELECT;
    const int explorer = files::OFN_EXPLORER;
    // In single selection, FileName is the full path, DirectoryName its folder and FileTitle its
    // last part.
    QTest::newRow("single") << 12 << QStringList {"a.xml"} << "{d}/a.xml"
                            << "{d}"
                            << "a.xml";
    // Without the multiple-selection bit, the explorer bit changes nothing.
    QTest::newRow("explorer bit alone") << explorer << QStringList {"b.xml"} << "{d}/b.xml"
                                        << "{d}"
                                        << "b.xml";
    // One file in multiple selection is not split: FileName and DirectoryName both hold the full
    // path, and FileTitle is left alone. Callers must not take DirectoryName for a folder in this
    // case.
    QTest::newRow("explorer multi, one full path")
        << (multi | explorer) << QStringList {"a.xml"} << "{d}/a.xml"
        << "{d}/a.xml"
        << "keep";
    // Several files are joined as the folder followed by the names, with NULs between them, so
    // names containing spaces stay whole.
    QTest::newRow("explorer multi, two")
        << (multi | explorer) << QStringList {"a.xml", "b.xml"} << "{d}|a.xml|b.xml"
        << "{d}"
        << "keep";
    // A file below the common folder keeps its relative path: sub/c.xml, not c.xml.
    QTest::newRow("explorer multi, one in a subfolder")
        << (multi | explorer) << QStringList {"a.xml", "sub/c.xml"} << "{d}|a.xml|sub/c.xml"
        << "{d}"
        << "keep";
    // Without the explorer bit, the separator is a space instead of a NUL.
    QTest::newRow("old-style multi, two")
        << multi << QStringList {"a.xml", "b.xml"} << "{d} a.xml b.xml"
        << "{d}"
        << "keep";
    QTest::newRow("old-style multi, one") << multi << QStringList {"a.xml"} << "{d}/a.xml"
                                          << "{d}/a.xml"
                                          << "keep";
}

void TestFileDialog::outcome()
{
    QFETCH(int, flags);
    QFETCH(QStringList, chosen);
    QFETCH(QString, fileName);
    QFETCH(QString, directoryName);
    QFETCH(QString, fileTitle);

    // The chosen files and the expected texts are built from this one spelling of the folder, so a
    // temporary folder reached through a link makes no difference.
    const QString d = QDir(m_docs->path()).canonicalPath();
    QVERIFY(QDir(d).mkdir(QStringLiteral("sub")));
    for (const char* n : {"a.xml", "b.xml", "sub/c.xml"})
        QVERIFY(writeAll(d + u'/' + QLatin1String(n), "<a/>"));
    // Turns the notation of the table into real values: the folder for {d}, and a NUL for "|",
    // which would be hard to read in the rows.
    const auto expand = [&](QString s) {
        return s.replace(QStringLiteral("{d}"), d).replace(u'|', QChar(0));
    };

    FileDialogResult r;
    r.status = FileDialogResult::Status::Accepted;
    for (const QString& n : chosen)
        r.files << d + u'/' + n;
    clsCDFile cd;
    cd.setFlags(flags);
    // With this on, a choice wrongly taken for a cancel would show in errorNumber() below.
    cd.setCancelError(true);
    // A marker: it survives where FileTitle is not written, which the multiple-selection rows
    // expect, and the single rows replace it.
    cd.setFileTitle(QStringLiteral("keep"));
    m_dialogs->answerFileResult(r);
    cd.ShowOpen();
    QCOMPARE(m_dialogs->calls.size(), size_t(1));
    QCOMPARE(m_dialogs->calls[0].request.allowMultiple, (flags & files::OFN_ALLOWMULTISELECT) != 0);
    QCOMPARE(cd.errorNumber(), 0);
    QCOMPARE(cd.FileName(), expand(fileName));
    QCOMPARE(cd.DirectoryName(), expand(directoryName));
    QCOMPARE(cd.FileTitle(), fileTitle);
}

void TestFileDialog::errorInsideShowsWarning()
{
    clsCDFile cd;
    cd.setCancelError(true);
    cd.setHWnd(m_w.get());
    cd.setFileName(QStringLiteral("kept.xml"));
    {
        // The block ends the life of the throwing service before the checks on cd, and the
        // scripted one is put back right after it, so later dialogs do not go to a destroyed
        // object.
        ThrowingFileDialog broken;
        broken.expectWarning();
        cd.ShowOpen();
        // The request that threw and the warning about it; the exception itself must not leave
        // ShowOpen.
        QCOMPARE(broken.calls.size(), size_t(2));
        QCOMPARE(broken.calls[1].kind, QStringLiteral("warning"));
        QCOMPARE(broken.calls[1].title, QStringLiteral("ShowFileDialog"));
        QCOMPARE(broken.calls[1].text, QStringLiteral("the dialog broke"));
        QVERIFY(broken.allAnswered());
    }
    setDialogService(m_dialogs.get());
    // The routine returns normally and leaves no error number.
    QCOMPARE(cd.errorNumber(), 0);
    // CancelError is on, yet the error number stays 0: a breakdown inside is shown to the user and
    // not reported to the caller as a cancel.
    QCOMPARE(cd.FileName(), QStringLiteral("kept.xml"));
}

// ---------------------------------------------------------------------------------------------
// The file questions

void TestFileDialog::chooserRequests_data()
{
    QTest::addColumn<int>("kind");  // 0: the result file
    QTest::addColumn<FileDialogRequest::Kind>("dialog");
    QTest::addColumn<QStringList>("filters");
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<bool>("startsInProgramFolder");
    QTest::addColumn<bool>("acceptNonExisting");

    using K = FileDialogRequest::Kind;
    const QStringList xml {QStringLiteral("XML ﾌｧｲﾙ (*.XML *.xml)")};
    const QStringList xsl {QStringLiteral("XSL ﾌｧｲﾙ (*.XSL *.xsl)")};
    QTest::newRow("1 open XML") << 1 << K::Open << xml << "XML" << true << false;
    const QStringList xslt {QStringLiteral("XSL ﾌｧｲﾙ (*.XSL *.xsl *.XSLT *.xslt)")};
    // Opening offers .xslt files as well, while the question for a new stylesheet, kind 4, lists
    // only .xsl. Both add XSL as the default extension.
    QTest::newRow("2 open stylesheet") << 2 << K::Open << xslt << "XSL" << true << false;
    // The save questions carry no filters; the default extension alone distinguishes XML from
    // stylesheet.
    QTest::newRow("3 save XML") << 3 << K::Save << QStringList {} << "XML" << true << false;
    // A new stylesheet is asked for with the open dialog, so names that do not exist yet have to
    // be accepted.
    QTest::newRow("4 new stylesheet") << 4 << K::Open << xsl << "XSL" << true << true;
    QTest::newRow("6 save stylesheet") << 6 << K::Save << QStringList {} << "XSL" << true << false;
    // The one question that does not start in the program folder: it leaves the directory empty.
    QTest::newRow("result file") << 0 << K::Open
                                 << QStringList {QStringLiteral("html ﾌｧｲﾙ (*.html *.HTML)")}
                                 << "html" << false << true;
}

void TestFileDialog::chooserRequests()
{
    QFETCH(int, kind);
    QFETCH(FileDialogRequest::Kind, dialog);
    QFETCH(QStringList, filters);
    QFETCH(QString, suffix);
    QFETCH(bool, startsInProgramFolder);
    QFETCH(bool, acceptNonExisting);

    // Asked three times below with different answers, so that the requests can be compared as well
    // as the results.
    const auto ask = [&] {
        return kind == 0 ? files::ChooseResultFile(m_w.get())
                         : files::ChooseFile(kind, m_w.get(), m_w->programFolder());
    };
    const QString chosen = doc(QStringLiteral("選んだ.xml"));
    m_dialogs->answerFile(chosen);
    QCOMPARE(ask(), chosen);
    m_dialogs->answerFileCancel();
    QCOMPARE(ask(), QString());
    FileDialogResult failed;
    // Callers of the questions cannot tell a failure from a cancel: both come back as an empty
    // path.
    failed.status = FileDialogResult::Status::Failed;
    failed.extendedError = 2;
    m_dialogs->answerFileResult(failed);
    QCOMPARE(ask(), QString());

    QCOMPARE(m_dialogs->calls.size(), size_t(3));
    // All three requests must be alike: neither the file chosen first nor the failure may leave a
    // name, title or filter index behind for the next question.
    for (const auto& call : m_dialogs->calls) {
        const FileDialogRequest& r = call.request;
        QCOMPARE(r.kind, dialog);
        QCOMPARE(r.owner, m_w.get());
        QCOMPARE(r.filters, filters);
        QCOMPARE(r.defaultSuffix, suffix);
        QCOMPARE(r.directory, startsInProgramFolder ? m_w->programFolder() : QString());
        QCOMPARE(r.acceptNonExisting, acceptNonExisting);
        QCOMPARE(r.title, QString());
        QCOMPARE(r.fileName, QString());
        QCOMPARE(r.filterIndex, qsizetype(0));
        QVERIFY(!r.allowMultiple);
    }
}

void TestFileDialog::chooserOtherKinds_data()
{
    QTest::addColumn<int>("kind");
    // 0 means the result file only in the table of chooserRequests. Given to ChooseFile, it is as
    // unknown as the others.
    for (int k : {0, 5, 7, -1, 1000})
        QTest::newRow(qPrintable(QString::number(k))) << k;
}

void TestFileDialog::chooserOtherKinds()
{
    QFETCH(int, kind);
    QCOMPARE(files::ChooseFile(kind, m_w.get(), m_w->programFolder()), QString());
    // An unknown kind returns an empty path without asking, so it looks like a cancel to the
    // caller.
    QVERIFY(m_dialogs->calls.empty());
}

// ---------------------------------------------------------------------------------------------
// Through the real dialogs

void TestFileDialog::realFileDialogOpensXml()
{
    // The extension is in capitals because the default one is "XML": the dialog turns the typed
    // name into real.XML, which must match the file exactly where case counts.
    const QString path = copyFixture(QStringLiteral("utf8.xml"), QStringLiteral("real.XML"));
    // Typed without its extension: the dialog adds the default one.
    QString typed = path;
    // Removes ".XML", four characters.
    typed.chop(4);
    // A native dialog is no QFileDialog widget with a line edit that the test could find and type
    // into.
    QtDialogService::setUseNativeFileDialogs(false);
    setDialogService(nullptr);

    QStringList nameFilters;
    // Set up before the menu command is triggered, because trigger() returns only when the dialog
    // has closed.
    WhenModal<QFileDialog> typeName([&](QFileDialog* dlg) {
        nameFilters = dlg->nameFilters();
        auto* edit = dlg->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        if (!edit) {
            // Closes the dialog if the line edit is missing; otherwise it would stay open and
            // trigger() would not return.
            dlg->reject();
            return;
        }
        edit->setFocus();
        QTest::keyClicks(edit, typed);
        QTest::keyClick(edit, Qt::Key_Return);
        // A completion popup may take the first Enter.
        if (dlg->isVisible())
            QTest::keyClick(edit, Qt::Key_Return);
    });
    controls(*m_w).mnuXMLOpen->trigger();
    // Restored before the checks, since a failing one leaves the function at once and would skip
    // it.
    setDialogService(m_dialogs.get());

    QVERIFY(typeName.done);
    QCOMPARE(nameFilters, QStringList {QStringLiteral("XML ﾌｧｲﾙ (*.XML *.xml)")});
    QCOMPARE(m_w->mstrXMLPath, path);
    QVERIFY(controls(*m_w).txtXML->text().contains(QStringLiteral("<項目>日本語 한국어 😀</項目>")));
    // Loading fills the pane but must not count as an edit.
    QVERIFY(!m_w->mblnXMLChanged);
}

void TestFileDialog::realOverwriteQuestionEscape()
{
    const QString path = doc(QStringLiteral("old.xml"));
    // The file has to exist for the overwrite question to appear, and its content shows afterwards
    // whether anything was written.
    QVERIFY(writeAll(path, "former"));
    controls(*m_w).txtXML->setText(QStringLiteral("<r/>"));
    RealBoxes boxes(*m_dialogs);
    setDialogService(&boxes);
    m_dialogs->answerFile(path);

    QString text, title;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    WhenModal<QMessageBox> escape([&](QMessageBox* box) {
        // Copied while the box is open; it cannot be relied on once trigger() has returned.
        text = box->text();
        title = box->windowTitle();
        icon = box->icon();
        // Escape has to count as refusing, so that closing the question in haste does not
        // overwrite the file.
        QTest::keyClick(box, Qt::Key_Escape);
    });
    controls(*m_w).mnuXMLSaveWithName->trigger();
    // boxes is local to this function, so it must stop being the service before it is destroyed.
    setDialogService(m_dialogs.get());

    QVERIFY(escape.done);
    QCOMPARE(text, kOverwrite);
    QCOMPARE(title, QStringLiteral("Tolvane"));
    QCOMPARE(icon, QMessageBox::Question);
    QCOMPARE(readAll(path), QByteArray("former"));
    // The chosen path is kept although the overwrite was refused, while the text still counts as
    // changed because nothing was saved.
    QCOMPARE(m_w->mstrXMLPath, path);
    QVERIFY(m_w->mblnXMLChanged);
}

TOLVANE_GUI_TEST_MAIN(TestFileDialog)

#include "test_file_dialog.moc"
