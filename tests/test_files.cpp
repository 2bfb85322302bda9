// The file dialog class, the file questions and the document file commands, driven through the
// main window and the result window with real files in a temporary folder.
#include "MainWindowTest.h"
#include "ScriptedDialogs.h"
#include "core/files/FileChooser.h"
#include "core/files/clsCDFile.h"
#include "core/transform/ResultFile.h"
#include "core/xml/XmlDocument.h"
#include "gui/dialogs/QtDialogService.h"
#include "gui/main/frmMain.h"
#include "gui/panes/TextPane.h"
#include "gui/result/frmDebug.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cerrno>
#include <csignal>
#include <functional>
#include <memory>
#include <stdexcept>

#ifndef _WIN32
#include <sys/resource.h>

using namespace testsupport;
#endif

using files::clsCDFile;

namespace {

// The message texts are compared exactly with what the boxes show, so they must change together
// with the program's own. A parser's reason is expected directly after the text, on the same line;
// a reason from the system is expected on the next line, which is the form reasonAfter takes
// apart.
const QString kReadFailed = QStringLiteral("ファイルの読み込みに失敗しました。");
const QString kOverwrite = QStringLiteral("上書きします。よろしいですか？");
const QString kXmlSaveFailed = QStringLiteral("保存に失敗しました。XMLを確認してください。");
const QString kXslSaveFailed = QStringLiteral("保存に失敗しました。XSLを確認してください。");
const QString kNewWriteFailed = QStringLiteral("ファイルの書き込みに失敗しました。");
// The skeleton is written here on one line, so the tests compare the pane with
// serialised(kSkeleton) and not with this string itself. The engine may lay out the same document
// differently, for instance by shortening an empty root element.
const QString kSkeleton = QStringLiteral(
    "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>"
    "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\" >"
    "</xsl:stylesheet>");

// What follows message on a line of its own in a failure box: the system's reason; a null
// string when the box does not have that form.
QString reasonAfter(const QString& shown, const QString& message)
{
    if (!shown.startsWith(message + QLatin1Char('\n')))
        return QString();
    // The extra 1 skips the line break that the test above has just proved to be there. "M\ndisk
    // full" with message "M" gives "disk full", while "M\n" and "M\na\nb" both give a null string,
    // because the condition below covers an empty and a multi-line rest alike.
    const QString reason = shown.mid(message.size() + 1);
    return reason.isEmpty() || reason.contains(QLatin1Char('\n')) ? QString() : reason;
}

QString fixture(const QString& name)
{
    // TOLVANE_TEST_DATA must be set before the tests run. When it is not, the variable reads as an
    // empty string, the path becomes "/files/" plus the name, and the tests that copy or read
    // fixtures fail.
    return qEnvironmentVariable("TOLVANE_TEST_DATA") + QStringLiteral("/files/") + name;
}

QByteArray readAll(const QString& path)
{
    QFile f(path);
    // A file that cannot be opened gives a marker instead of an empty array, so that a missing
    // file is not mistaken for an empty one when bytes are compared.
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray("<unreadable>");
    return f.readAll();
}

bool writeAll(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    // WriteOnly cuts an existing file to nothing first, so the file holds just these bytes
    // afterwards. The count is compared because a short write returns a smaller number without
    // being a failure of open.
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// The markup the engine gives for a text, as a pane shows it.
QString serialised(const QString& text)
{
    // The text goes through the same engine as the program uses, so both sides of a comparison get
    // the engine's own layout. A parse failure gives a visible marker rather than an empty string,
    // which could otherwise match an empty pane.
    xml::Document doc;
    if (!doc.loadXML(text))
        return QStringLiteral("<not well-formed>");
    // Line ends are first reduced to LF and then all turned into CR LF. Without the first step an
    // existing "\r\n" would become "\r\r\n"; with it, text of mixed line ends comes out uniform,
    // as the panes show it.
    return QString(doc.xml())
        .replace(QLatin1String("\r\n"), QLatin1String("\n"))
        .replace(QLatin1Char('\n'), QLatin1String("\r\n"));
}

// A stylesheet of about 55 bytes a line, to outgrow a lowered file size limit.
QString stylesheetOfLines(int lines)
{
    QString s = QStringLiteral("<xsl:stylesheet version=\"1.0\" "
                               "xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">\r\n");
    // Each line takes 50 to 53 bytes in UTF-8, since the Japanese characters need three bytes
    // apiece. 60 lines therefore make about 3 KB and 4000 lines about 210 KB, well over the limits
    // of 1 KB and 16 KB they are used with.
    for (int i = 0; i < lines; ++i)
        s += QStringLiteral("<!-- 行 %1 でファイルを大きくする -->\r\n").arg(i);
    return s + QStringLiteral("</xsl:stylesheet>");
}

#ifndef _WIN32
// Writes past `limit` bytes fail as on a full disk, for root too.
class FileSizeLimit {
public:
    // Acts for the lifetime of the object and for the whole process, test output to files
    // included. Keep the scope down to the one command under test, and prepare files and scripted
    // answers before it begins.
    explicit FileSizeLimit(rlim_t limit)
    {
        ::getrlimit(RLIMIT_FSIZE, &m_old);
        // Going over the limit raises SIGXFSZ, whose default action ends the process. It has to be
        // ignored before the limit is lowered, so that the write returns an error with EFBIG
        // instead of killing the test run.
        m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit r = m_old;
        // Just the soft limit is lowered. An unprivileged process may raise its soft limit again
        // up to the hard one, but could not raise a lowered hard limit, so the destructor would be
        // unable to restore it.
        r.rlim_cur = limit;
        ::setrlimit(RLIMIT_FSIZE, &r);
    }
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &m_old);
        // The handler comes back only after the old limit is in force again. In the other order a
        // write between the two steps could still raise the signal with its default action.
        std::signal(SIGXFSZ, m_oldHandler);
    }

private:
    rlimit m_old {};
    void (*m_oldHandler)(int) = nullptr;
};
#endif

// A dialog layer whose file dialog throws, as an unexpected failure inside the dialog would.
class ThrowingFileDialog : public ScriptedDialogs {
public:
    FileDialogResult fileDialog(const FileDialogRequest& r) override
    {
        // The call is recorded by hand before the throw, because the base class's fileDialog is
        // bypassed. This is why the test later finds two calls: this entry, then the warning.
        ScriptedDialogs::calls.push_back({QStringLiteral("fileDialog"), r.title, {}, {}, r});
        throw std::runtime_error("the dialog broke");
    }
};

// Real message boxes, scripted file dialogs.
class RealBoxes : public QtDialogService {
public:
    // The scripted dialogs are held by reference and not owned, so they must outlive this object.
    // File requests are answered from their script, while message boxes fall through to
    // QtDialogService and appear as real windows that something has to close.
    explicit RealBoxes(ScriptedDialogs& files) : m_files(files) { }
    FileDialogResult fileDialog(const FileDialogRequest& r) override
    {
        return m_files.fileDialog(r);
    }

private:
    ScriptedDialogs& m_files;
};

// Runs `act` on the first modal widget of type T once it is the active window, then stops.
template <typename T>
class WhenModal {
public:
    // Must be constructed before the command that opens the dialog. That command blocks in the
    // dialog's own event loop, and the timer is what still gets to run there. The connected lambda
    // holds `this`, so the object has to stay in place and alive until the command returns.
    explicit WhenModal(std::function<void(T*)> act) : m_act(std::move(act))
    {
        m_timer.setInterval(20);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            // The cast gives null both when no modal widget is open and when the open one is of
            // another type; in either case the next tick, 20 ms later, tries again. Waiting for
            // the active window matters because the key presses sent by act depend on focus.
            auto* w = qobject_cast<T*>(QApplication::activeModalWidget());
            if (!w || QApplication::activeWindow() != w)
                return;
            // The timer stops before act runs, since simulated key presses process events and
            // another tick could otherwise start act a second time inside the first. `done` tells
            // the test afterwards that the dialog really appeared; without that check, a dialog
            // that was never shown could go unnoticed.
            m_timer.stop();
            done = true;
            m_act(w);
        });
        m_timer.start();
    }
    bool done = false;

private:
    // Declared ahead of the timer and so destroyed after it: the connection ends with the timer,
    // before the function it calls goes away.
    std::function<void(T*)> m_act;
    QTimer m_timer;
};

}  // namespace

// Lets the two enums be used as columns in the data tables and be read with QFETCH. The macro
// specialises a Qt template, so it has to stand outside the anonymous namespace and before the
// first use of the types.
Q_DECLARE_METATYPE(FileDialogRequest::Kind)
Q_DECLARE_METATYPE(FileDialogResult::Status)

class TestFiles : public MainWindowTest {
    Q_OBJECT

private slots:
    // Qt Test calls init and cleanup around each test function and, for a function with a data
    // table, around each of its rows. Every row thus starts with a new folder and a new main
    // window.
    void init();
    void cleanup();

    // The dialog class.
    void nameBuffer_data();
    // A test is paired with its table by name alone: X_data fills the rows and X runs once per
    // row. Rename both together, or QFETCH finds no data.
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

    // XML commands.
    void xmlOpenEncodings_data();
    void xmlOpenEncodings();
    void openCancelled_data();
    void openCancelled();
    void openFailure_data();
    void openFailure();
    void openAndSaveKeepsTheBytes_data();
    void openAndSaveKeepsTheBytes();
    void xmlSaveQuestion_data();
    void xmlSaveQuestion();
    void xmlSaveCancelledDialog();
    void saveNotWellFormed_data();
    void saveNotWellFormed();
    void saveWriteFailure_data();
    void saveWriteFailure();
    void saveFailsPartWay_data();
    void saveFailsPartWay();

    // Stylesheet commands.
    void xslSaveCtrlSWithPath();
    void xslSaveCtrlSWithoutPath();
    void xslSaveUnderNameAlwaysAsks();
    void xslSaveUnrepresentableCharacter();
    void xslNewCancelled();
    void xslNewExistingFile_data();
    void xslNewExistingFile();
    void xslNewWritesSkeleton();
    void xslNewWriteFails();
    void loadTemplate();
    void loadTemplateMissing();

    // The result file.
    void resultEncoding_data();
    void resultEncoding();
    void encodeResultText_data();
    void encodeResultText();
    void resultFileBytes_data();
    void resultFileBytes();
    void resultCtrlSInEachWindow();
    void resultSaveCancelled();
    void resultWriteFailure_data();
    void resultWriteFailure();

    // Through the real dialogs.
    void realFileDialogOpensXml();
    void realOverwriteQuestionEscape();

private:
    QString doc(const QString& name) const { return m_docs->filePath(name); }
    QString copyFixture(const QString& name, const QString& as = QString()) const;
    // Gives the pane a text and the state "saved", so that every change shows.
    void setPane(TextPane* pane, const QString& text);

    // Held by pointer so that init can replace it; a folder deletes itself, contents included,
    // when its object is destroyed.
    std::unique_ptr<QTemporaryDir> m_docs;
};

void TestFiles::init()
{
    // The folder is made before the window, and cleanup removes it after the window has closed, so
    // it exists for as long as the window might use a path in it.
    m_docs = std::make_unique<QTemporaryDir>();
    QVERIFY(m_docs->isValid());
    openMainWindow();
}

void TestFiles::cleanup()
{
    // A failing check returns from the test at once, perhaps while the current service is null or
    // a local object that is now gone. Restoring the scripted one comes first, so that a question
    // raised while the window closes has somewhere to go.
    setDialogService(m_dialogs.get());  // a test may have switched to the real dialogs
    closeMainWindow();
    m_docs.reset();
}

QString TestFiles::copyFixture(const QString& name, const QString& as) const
{
    const QString target = doc(as.isEmpty() ? name : as);
    // QFile::copy refuses to overwrite, so a former copy has to go first. The result of remove is
    // not looked at, because having nothing to remove is the usual case.
    QFile::remove(target);
    if (!QFile::copy(fixture(name), target))
        return QString();
    // QFile::copy carries the permissions over, so a fixture from a read-only source tree would
    // give a copy that the program cannot write to. A failed copy returns a null string above,
    // before this step.
    QFile::setPermissions(target, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return target;
}

void TestFiles::setPane(TextPane* pane, const QString& text)
{
    // setText marks the pane as changed, so the flag must be cleared after it and not before.
    // Tests that want a marked pane call setText directly instead. Any pane other than txtXML is
    // taken to be the stylesheet pane.
    pane->setText(text);
    if (pane == m_w->txtXML)
        m_w->mblnXMLChanged = false;
    else
        m_w->mblnXSLChanged = false;
}

// ---------------------------------------------------------------------------------------------
// The dialog class

void TestFiles::nameBuffer_data()
{
    QTest::addColumn<int>("maxFileSize");
    QTest::addColumn<int>("nameLength");
    QTest::addColumn<int>("bufferLength");
    QTest::addColumn<int>("shownLength");

    // A size of 0 or less stands for a buffer of 255, and the longest name shown is one less than
    // the buffer. With 300 characters, size 0 gives 254 and size 256 gives 255; with size 1000 the
    // name fits and stays whole.
    QTest::newRow("initial 0") << 0 << 10 << 255 << 10;
    QTest::newRow("negative") << -4 << 10 << 255 << 10;
    QTest::newRow("0, long name cut to 254") << 0 << 300 << 255 << 254;
    QTest::newRow("255, 254 characters kept") << 255 << 254 << 255 << 254;
    QTest::newRow("256, long name cut to 255") << 256 << 300 << 256 << 255;
    QTest::newRow("1000, 300 characters kept") << 1000 << 300 << 1000 << 300;
}

void TestFiles::nameBuffer()
{
    QFETCH(int, maxFileSize);
    QFETCH(int, nameLength);
    QFETCH(int, bufferLength);
    QFETCH(int, shownLength);
    QCOMPARE(files::nameBufferLength(maxFileSize), bufferLength);
    QString name;
    // The name runs through a to z repeatedly, so neighbouring characters differ and a wrong piece
    // of the name is caught as well as a wrong length.
    for (int i = 0; i < nameLength; ++i)
        name += QChar(u'a' + i % 26);
    QCOMPARE(files::initialFileName(name, maxFileSize), name.left(shownLength));

    // What reaches the dialog.
    clsCDFile cd;
    cd.setMaxFileSize(maxFileSize);
    cd.setFileName(name);
    m_dialogs->answerFileCancel();
    cd.ShowOpen();
    QCOMPARE(m_dialogs->calls.size(), size_t(1));
    QCOMPARE(m_dialogs->calls[0].request.fileName, name.left(shownLength));
    // The cut affects only what the dialog is shown. After a cancel the property still holds the
    // full name, even where just 254 of its 300 characters were passed on.
    QCOMPARE(cd.FileName(), name);
}

void TestFiles::nameFilters_data()
{
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QStringList>("expected");
    // A filter is a row of label and pattern pairs separated by "|", with ";" between the patterns
    // of one pair. Each pattern is expected as written, then in lower case, then in upper case,
    // leaving out repeats: "*.Xsl" gives three forms, "*.XML" two and "*" one.
    QTest::newRow("upper-case pattern") << QStringLiteral("XML ﾌｧｲﾙ|*.XML")
                                        << QStringList {QStringLiteral("XML ﾌｧｲﾙ (*.XML *.xml)")};
    QTest::newRow("lower-case pattern")
        << QStringLiteral("html ﾌｧｲﾙ|*.html")
        << QStringList {QStringLiteral("html ﾌｧｲﾙ (*.html *.HTML)")};
    QTest::newRow("mixed case") << QStringLiteral("A|*.Xsl")
                                << QStringList {QStringLiteral("A (*.Xsl *.xsl *.XSL)")};
    QTest::newRow("no letters") << QStringLiteral("All|*")
                                << QStringList {QStringLiteral("All (*)")};
    QTest::newRow("pattern list, two pairs")
        << QStringLiteral("X|*.xml;*.XSL|H|*.htm")
        << QStringList {QStringLiteral("X (*.xml *.XML *.XSL *.xsl)"),
                        QStringLiteral("H (*.htm *.HTM)")};
    QTest::newRow("empty: no filter") << QString() << QStringList {};
}

void TestFiles::nameFilters()
{
    QFETCH(QString, filter);
    QFETCH(QStringList, expected);
    QCOMPARE(files::dialogNameFilters(filter), expected);
}

void TestFiles::initialProperties()
{
    // The object is const, so the test also fails to compile if a getter stops being const.
    // QCOMPARE wants the same type on both sides, hence the explicit 16-bit zero for FilterIndex.
    const clsCDFile cd;
    QCOMPARE(cd.DirectoryName(), QString());
    QCOMPARE(cd.Filter(), QString());
    QCOMPARE(cd.FileName(), QString());
    QCOMPARE(cd.FilterIndex(), std::int16_t(0));
    QCOMPARE(cd.DefaultExt(), QString());
    QCOMPARE(cd.DialogTitle(), QString());
    QCOMPARE(cd.flags(), 0);
    QCOMPARE(cd.MaxFileSize(), 0);
    QCOMPARE(cd.FileTitle(), QString());
    QCOMPARE(cd.ExtendedError(), 0);
    QCOMPARE(cd.errorNumber(), 0);
}

void TestFiles::requestFromProperties()
{
    clsCDFile cd;
    cd.setHWnd(m_w.get());
    cd.setFilter(QStringLiteral("A|*.a|B|*.b"));
    cd.setFilterIndex(2);
    cd.setDefaultExt(QStringLiteral("b"));
    cd.setDialogTitle(QStringLiteral("題"));
    cd.setInitDir(m_docs->path());
    cd.setFileName(QStringLiteral("start.b"));
    // The multi-select bit has to come through as allowMultiple although it is combined with other
    // bits, so the class must test the single bit rather than compare the whole value.
    cd.setFlags(files::OFN_ALLOWMULTISELECT | files::OFN_EXPLORER | 12);
    cd.setAcceptNonExisting(true);
    // One answer is queued for each of the two dialogs. Both are cancelled, so the second request
    // is built from the same untouched properties and its filters can be compared with the first.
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

void TestFiles::noChoice_data()
{
    QTest::addColumn<bool>("cancelError");
    QTest::addColumn<FileDialogResult::Status>("status");
    QTest::addColumn<int>("errorNumber");
    QTest::addColumn<int>("extendedError");

    using S = FileDialogResult::Status;
    // An error number is expected only when CancelError is on, whereas the extended error depends
    // on the status alone. Accepting without a file counts as a cancel: 32755 with CancelError on,
    // and no extended error.
    QTest::newRow("cancel, CancelError") << true << S::Cancelled << 32755 << 0;
    QTest::newRow("cancel, no CancelError") << false << S::Cancelled << 0 << 0;
    QTest::newRow("failed, CancelError") << true << S::Failed << 32755 << 0x3003;
    QTest::newRow("failed, no CancelError") << false << S::Failed << 0 << 0x3003;
    QTest::newRow("accepted without a file") << true << S::Accepted << 32755 << 0;
}

void TestFiles::noChoice()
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
    // Set for every row, the cancelled and accepted ones included, where 0 is expected. This shows
    // that the dialog's extended error is taken over only for the status Failed.
    r.extendedError = 0x3003;
    // The second round starts from the state the first one left behind. Name and title must
    // survive both times, and the error values must come out the same, not piled up or cleared by
    // turns.
    for (int i = 0; i < 2; ++i) {
        m_dialogs->answerFileResult(r);
        cd.ShowSave();
        QCOMPARE(cd.errorNumber(), errorNumber);
        QCOMPARE(cd.ExtendedError(), extendedError);
        QCOMPARE(cd.FileName(), QStringLiteral("before.xml"));
        QCOMPARE(cd.FileTitle(), QStringLiteral("before"));
        QCOMPARE(cd.DirectoryName(), QString());
    }
    // The next call starts with a clean status.
    m_dialogs->answerFile(doc(QStringLiteral("a.xml")));
    cd.ShowOpen();
    QCOMPARE(cd.errorNumber(), 0);
    QCOMPARE(cd.ExtendedError(), 0);
    QCOMPARE(cd.FileName(), doc(QStringLiteral("a.xml")));
}

void TestFiles::outcome_data()
{
    QTest::addColumn<int>("flags");
    QTest::addColumn<QStringList>("chosen");  // names in the documents folder
    QTest::addColumn<QString>("fileName");    // "{d}" the folder, "|" a NUL
    QTest::addColumn<QString>("directoryName");
    QTest::addColumn<QString>("fileTitle");

    // Without the multi-select bit, FileName is the full path, DirectoryName its folder and
    // FileTitle the bare name. With the bit, FileTitle is left alone and two or more files come as
    // the folder followed by the names, separated by NUL with the explorer bit and by a space
    // without it.
    const int multi = files::OFN_ALLOWMULTISELECT;
    const int explorer = files::OFN_EXPLORER;
    QTest::newRow("single") << 12 << QStringList {"a.xml"} << "{d}/a.xml"
                            << "{d}"
                            << "a.xml";
    QTest::newRow("explorer bit alone") << explorer << QStringList {"b.xml"} << "{d}/b.xml"
                                        << "{d}"
                                        << "b.xml";
    // DirectoryName here follows the first part of the list. For two files, "{d}|a.xml|b.xml",
    // that part is the folder; a single file has no separator, so the whole path "{d}/a.xml" lands
    // in DirectoryName as well.
    QTest::newRow("explorer multi, one full path")
        << (multi | explorer) << QStringList {"a.xml"} << "{d}/a.xml"
        << "{d}/a.xml"
        << "keep";
    QTest::newRow("explorer multi, two")
        << (multi | explorer) << QStringList {"a.xml", "b.xml"} << "{d}|a.xml|b.xml"
        << "{d}"
        << "keep";
    QTest::newRow("explorer multi, one in a subfolder")
        << (multi | explorer) << QStringList {"a.xml", "sub/c.xml"} << "{d}|a.xml|sub/c.xml"
        << "{d}"
        << "keep";
    QTest::newRow("old-style multi, two")
        << multi << QStringList {"a.xml", "b.xml"} << "{d} a.xml b.xml"
        << "{d}"
        << "keep";
    QTest::newRow("old-style multi, one") << multi << QStringList {"a.xml"} << "{d}/a.xml"
                                          << "{d}/a.xml"
                                          << "keep";
}

void TestFiles::outcome()
{
    QFETCH(int, flags);
    QFETCH(QStringList, chosen);
    QFETCH(QString, fileName);
    QFETCH(QString, directoryName);
    QFETCH(QString, fileTitle);

    // Symbolic links in the temporary path are resolved once, and both the chosen files and the
    // expected strings are built from the result. Otherwise the same folder spelled in two ways
    // could fail the comparison.
    const QString d = QDir(m_docs->path()).canonicalPath();
    QVERIFY(QDir(d).mkdir(QStringLiteral("sub")));
    for (const char* n : {"a.xml", "b.xml", "sub/c.xml"})
        QVERIFY(writeAll(d + u'/' + QLatin1String(n), "<a/>"));
    // Takes its string by value because replace changes it in place. The table uses "|" for NUL
    // since a NUL inside a literal would end the string; the folder is put in first, so its path
    // must not contain "|" itself.
    const auto expand = [&](QString s) {
        return s.replace(QStringLiteral("{d}"), d).replace(u'|', QChar(0));
    };

    FileDialogResult r;
    r.status = FileDialogResult::Status::Accepted;
    for (const QString& n : chosen)
        r.files << d + u'/' + n;
    clsCDFile cd;
    cd.setFlags(flags);
    // With CancelError on, a choice wrongly treated as a cancel would show up as an error number.
    // The title "keep" serves a similar end: it survives in the rows where FileTitle must not be
    // written.
    cd.setCancelError(true);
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

void TestFiles::errorInsideShowsWarning()
{
    clsCDFile cd;
    cd.setCancelError(true);
    cd.setHWnd(m_w.get());
    cd.setFileName(QStringLiteral("kept.xml"));
    {
        ThrowingFileDialog broken;
        // The exception is expected to be caught inside ShowOpen and turned into a warning whose
        // title is the routine's name and whose text is what() of the exception. If it escaped, it
        // would leave the test function instead of failing a comparison.
        broken.expectWarning();
        cd.ShowOpen();
        QCOMPARE(broken.calls.size(), size_t(2));
        QCOMPARE(broken.calls[1].kind, QStringLiteral("warning"));
        QCOMPARE(broken.calls[1].title, QStringLiteral("ShowFileDialog"));
        QCOMPARE(broken.calls[1].text, QStringLiteral("the dialog broke"));
        QVERIFY(broken.allAnswered());
    }
    // The scripted layer of the block no longer exists, so the fixture's own is made current again
    // before anything else can ask for a dialog.
    setDialogService(m_dialogs.get());
    // The routine returns normally and leaves no error number.
    QCOMPARE(cd.errorNumber(), 0);
    QCOMPARE(cd.FileName(), QStringLiteral("kept.xml"));
}

// ---------------------------------------------------------------------------------------------
// The file questions

void TestFiles::chooserRequests_data()
{
    QTest::addColumn<int>("kind");  // 0: the result file
    QTest::addColumn<FileDialogRequest::Kind>("dialog");
    QTest::addColumn<QStringList>("filters");
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<bool>("startsInProgramFolder");
    QTest::addColumn<bool>("acceptNonExisting");

    using K = FileDialogRequest::Kind;
    // Choosing a file to save passes no filters, only the default suffix. The new stylesheet and
    // the result file use the open dialog although they are written to, which is why these two
    // need acceptNonExisting: the name typed may not exist yet.
    const QStringList xml {QStringLiteral("XML ﾌｧｲﾙ (*.XML *.xml)")};
    const QStringList xsl {QStringLiteral("XSL ﾌｧｲﾙ (*.XSL *.xsl)")};
    QTest::newRow("1 open XML") << 1 << K::Open << xml << "XML" << true << false;
    QTest::newRow("2 open stylesheet") << 2 << K::Open << xsl << "XSL" << true << false;
    QTest::newRow("3 save XML") << 3 << K::Save << QStringList {} << "XML" << true << false;
    QTest::newRow("4 new stylesheet") << 4 << K::Open << xsl << "XSL" << true << true;
    QTest::newRow("6 save stylesheet") << 6 << K::Save << QStringList {} << "XSL" << true << false;
    QTest::newRow("result file") << 0 << K::Open
                                 << QStringList {QStringLiteral("html ﾌｧｲﾙ (*.html *.HTML)")}
                                 << "html" << false << true;
}

void TestFiles::chooserRequests()
{
    QFETCH(int, kind);
    QFETCH(FileDialogRequest::Kind, dialog);
    QFETCH(QStringList, filters);
    QFETCH(QString, suffix);
    QFETCH(bool, startsInProgramFolder);
    QFETCH(bool, acceptNonExisting);

    // Kind 0 is this table's own mark for ChooseResultFile, which takes no folder. Passed to
    // ChooseFile, 0 is an unknown kind, as chooserOtherKinds checks.
    const auto ask = [&] {
        return kind == 0 ? files::ChooseResultFile(m_w.get())
                         : files::ChooseFile(kind, m_w.get(), m_w->programFolder());
    };
    const QString chosen = doc(QStringLiteral("選んだ.xml"));
    m_dialogs->answerFile(chosen);
    QCOMPARE(ask(), chosen);
    m_dialogs->answerFileCancel();
    QCOMPARE(ask(), QString());
    // A failed dialog looks like a cancelled one to the caller: both give an empty string, and the
    // extended error is not passed on.
    FileDialogResult failed;
    failed.status = FileDialogResult::Status::Failed;
    failed.extendedError = 2;
    m_dialogs->answerFileResult(failed);
    QCOMPARE(ask(), QString());

    QCOMPARE(m_dialogs->calls.size(), size_t(3));
    // The three requests must be identical, so nothing of an earlier answer may leak into a later
    // one. In particular fileName stays empty even after a file was chosen the first time.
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

void TestFiles::chooserOtherKinds_data()
{
    QTest::addColumn<int>("kind");
    // The values lie around and between the kinds in use: 5 is the gap in the range 1 to 6, and
    // the others fall outside it. Each must give an empty string without opening a dialog.
    for (int k : {0, 5, 7, -1, 1000})
        QTest::newRow(qPrintable(QString::number(k))) << k;
}

void TestFiles::chooserOtherKinds()
{
    QFETCH(int, kind);
    QCOMPARE(files::ChooseFile(kind, m_w.get(), m_w->programFolder()), QString());
    QVERIFY(m_dialogs->calls.empty());
}

// ---------------------------------------------------------------------------------------------
// XML commands

void TestFiles::xmlOpenEncodings_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("content");
    // The text is picked for where converters differ. ①, ㈱ and 髙 belong to the Windows extension
    // of Shift_JIS, and a strict table may turn the backslash byte into a yen sign. The emoji in
    // the Unicode rows needs a surrogate pair in UTF-16.
    QTest::newRow("Shift_JIS") << "shift_jis.xml"
                               << "<項目>日本語①㈱髙 C:\\temp\\ｶﾅ</項目>";
    QTest::newRow("EUC-JP") << "euc_jp.xml"
                            << "<項目>日本語のテキストｶﾅ</項目>";
    QTest::newRow("UTF-16") << "utf16.xml"
                            << "<項目>日本語 한국어 😀</項目>";
    QTest::newRow("UTF-8") << "utf8.xml"
                           << "<項目>日本語 한국어 😀</項目>";
    QTest::newRow("UTF-8 with BOM") << "utf8_bom.xml"
                                    << "<項目>日本語 한국어 😀</項目>";
}

void TestFiles::xmlOpenEncodings()
{
    QFETCH(QString, file);
    QFETCH(QString, content);
    const QString path = copyFixture(file);
    setPane(m_w->txtXML, QStringLiteral("<前/>"));
    // Set by hand after setPane has cleared it, so that the check further down proves that opening
    // a file resets the mark, rather than finding it unset from the start.
    m_w->mblnXMLChanged = true;
    m_dialogs->answerFile(path);
    m_w->mnuXMLOpen->trigger();

    QCOMPARE(m_dialogs->calls.size(), size_t(1));
    QVERIFY2(m_w->txtXML->text().contains(content), qPrintable(m_w->txtXML->text()));
    // The expected pane text comes from loading the same file separately, so it does not depend on
    // how the engine lays out a document. The check of content above guards against both sides
    // being wrong in the same way.
    xml::Document expected;
    QVERIFY(expected.load(path));
    QCOMPARE(m_w->txtXML->text(), serialised(expected.xml()));
    QCOMPARE(m_w->mstrXMLPath, path);
    QVERIFY(!m_w->mblnXMLChanged);
    // Typing afterwards marks it again.
    m_w->txtXML->setFocus();
    QTest::keyClick(m_w->txtXML, Qt::Key_A);
    QVERIFY(m_w->mblnXMLChanged);
}

void TestFiles::openCancelled_data()
{
    QTest::addColumn<bool>("xsl");
    QTest::newRow("XMLを開く") << false;
    QTest::newRow("XSLを開く") << true;
}

void TestFiles::openCancelled()
{
    QFETCH(bool, xsl);
    TextPane* pane = xsl ? m_w->txtXSL : m_w->txtXML;
    // setText is called directly, without setPane, to leave the pane marked as changed. A
    // cancelled dialog has to keep that mark as well as the text and both paths.
    pane->setText(QStringLiteral("<前/>"));
    // Both paths get the same value, whichever command runs, so that a command writing to the
    // other pane's path is noticed too.
    m_w->mstrXMLPath = m_w->mstrXSLPath = QStringLiteral("/held/path.xml");
    m_dialogs->answerFileCancel();
    (xsl ? m_w->mnuXSLOpen[0] : m_w->mnuXMLOpen)->trigger();
    QCOMPARE(m_dialogs->calls.size(), size_t(1));
    QCOMPARE(pane->text(), QStringLiteral("<前/>"));
    QCOMPARE(m_w->mstrXMLPath, QStringLiteral("/held/path.xml"));
    QCOMPARE(m_w->mstrXSLPath, QStringLiteral("/held/path.xml"));
    QVERIFY(xsl ? m_w->mblnXSLChanged : m_w->mblnXMLChanged);
}

void TestFiles::openFailure_data()
{
    QTest::addColumn<bool>("xsl");
    QTest::addColumn<QString>("file");
    QTest::newRow("XML, not well-formed") << false << "malformed.xml";
    QTest::newRow("XML, missing") << false << "missing.xml";
    QTest::newRow("XML, a folder") << false << "folder";
    QTest::newRow("XSL, not well-formed") << true << "malformed.xml";
    QTest::newRow("XSL, missing") << true << "missing.xml";
}

void TestFiles::openFailure()
{
    QFETCH(bool, xsl);
    QFETCH(QString, file);
    QVERIFY(QDir(m_docs->path()).mkdir(QStringLiteral("folder")));
    // Only the malformed file is copied. "missing.xml" is deliberately never created, and "folder"
    // is the directory made just above, which exists but cannot be read as a document.
    const QString path = file == QLatin1String("malformed.xml") ? copyFixture(file) : doc(file);
    TextPane* pane = xsl ? m_w->txtXSL : m_w->txtXML;
    setPane(pane, QStringLiteral("<前/>"));
    m_w->mstrXMLPath = m_w->mstrXSLPath = QStringLiteral("/held/path.xml");

    m_dialogs->answerFile(path);
    m_dialogs->expectInformation();
    (xsl ? m_w->mnuXSLOpen[0] : m_w->mnuXMLOpen)->trigger();

    QCOMPARE(m_dialogs->calls.size(), size_t(2));
    const QString message = m_dialogs->calls[1].text;
    QCOMPARE(m_dialogs->calls[1].title, QStringLiteral("Tolvane"));
    if (xsl) {
        // The two commands differ: the stylesheet's box shows the bare message, while the XML box
        // has the parser's reason added directly to it.
        QCOMPARE(message, kReadFailed);
    } else {
        xml::Document d;
        QVERIFY(!d.load(path));
        // Without this check an empty reason would let the comparison below pass with a box that
        // explains nothing.
        QVERIFY(!d.parseError().reason.isEmpty());
        QCOMPARE(message, kReadFailed + d.parseError().reason);
    }
    QCOMPARE(pane->text(), QStringLiteral("<前/>"));
    QCOMPARE(m_w->mstrXMLPath, QStringLiteral("/held/path.xml"));
    QCOMPARE(m_w->mstrXSLPath, QStringLiteral("/held/path.xml"));
    QVERIFY(!m_w->mblnXMLChanged && !m_w->mblnXSLChanged);
}

// Opening a file and saving it unchanged gives back the same bytes.
void TestFiles::openAndSaveKeepsTheBytes_data()
{
    QTest::addColumn<bool>("xsl");
    QTest::addColumn<QString>("file");
    QTest::newRow("XML Shift_JIS") << false << "shift_jis.xml";
    QTest::newRow("XML EUC-JP") << false << "euc_jp.xml";
    QTest::newRow("XML UTF-16") << false << "utf16.xml";
    QTest::newRow("XML UTF-8") << false << "utf8.xml";
    QTest::newRow("XSL Shift_JIS") << true << "stylesheet.xsl";
}

void TestFiles::openAndSaveKeepsTheBytes()
{
    QFETCH(bool, xsl);
    QFETCH(QString, file);
    const QString path = copyFixture(file);
    // The copy has a name not yet in use, so the XML command has no reason to ask about
    // overwriting and two scripted answers are enough, the first for opening and the second for
    // saving.
    const QString copy = doc(QStringLiteral("copy_") + file);
    m_dialogs->answerFile(path);
    m_dialogs->answerFile(copy);
    if (xsl) {
        // The menu arrays are addressed by position. In mnuXSLOpen, 0 opens a stylesheet and 1
        // starts a new one; in mnuXSLSave, 0 saves to the held path and 1 asks for a name.
        m_w->mnuXSLOpen[0]->trigger();
        m_w->mnuXSLSave[1]->trigger();
        QCOMPARE(m_w->mstrXSLPath, copy);
    } else {
        m_w->mnuXMLOpen->trigger();
        m_w->mnuXMLSaveWithName->trigger();
        QCOMPARE(m_w->mstrXMLPath, copy);
    }
    QCOMPARE(m_dialogs->calls.size(), size_t(2));
    // Compared with the fixture rather than with the copy that was opened, so a command that
    // damaged its source file on the way could not hide it.
    QCOMPARE(readAll(copy), readAll(fixture(file)));
}

void TestFiles::xmlSaveQuestion_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<bool>("asked");
    QTest::addColumn<bool>("answer");
    QTest::addColumn<bool>("written");

    QTest::newRow("new file: no question") << "new.xml" << false << false << true;
    QTest::newRow("existing, OK") << "old.xml" << true << true << true;
    QTest::newRow("existing, Cancel") << "old.xml" << true << false << false;
    // Hidden files are asked about like any other.
    QTest::newRow("hidden, Cancel") << ".hidden.xml" << true << false << false;
    QTest::newRow("hidden, OK") << ".hidden.xml" << true << true << true;
#ifndef _WIN32
    // Whether it exists cannot be told: asked as if it did.
    QTest::newRow("cannot tell, Cancel") << "loop" << true << false << false;
#endif
}

void TestFiles::xmlSaveQuestion()
{
    QFETCH(QString, target);
    QFETCH(bool, asked);
    QFETCH(bool, answer);
    QFETCH(bool, written);

    const QByteArray former("former bytes\r\n");
    QVERIFY(writeAll(doc(QStringLiteral("old.xml")), former));
    QVERIFY(writeAll(doc(QStringLiteral(".hidden.xml")), former));
#ifndef _WIN32
    // The two links point at each other, so following either one never reaches a file and the
    // system reports an error instead of "does not exist". The first link can be made before its
    // target exists.
    QVERIFY(QFile::link(doc(QStringLiteral("loop2")), doc(QStringLiteral("loop"))));
    QVERIFY(QFile::link(doc(QStringLiteral("loop")), doc(QStringLiteral("loop2"))));
#endif
    const QString path = doc(target);
    const QString text = QStringLiteral("<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>\r\n"
                                        "<r a=\"1\">日本①</r>");
    m_w->txtXML->setText(text);
    m_w->mstrXMLPath = QStringLiteral("/held/before.xml");

    m_dialogs->answerFile(path);
    if (asked)
        m_dialogs->answerOkCancel(answer);
    m_w->mnuXMLSaveWithName->trigger();

    QCOMPARE(m_dialogs->calls.size(), size_t(asked ? 2 : 1));
    QCOMPARE(m_dialogs->calls[0].request.kind, FileDialogRequest::Kind::Save);
    if (asked) {
        QCOMPARE(m_dialogs->calls[1].kind, QStringLiteral("okCancel"));
        QCOMPARE(m_dialogs->calls[1].text, kOverwrite);
        QCOMPARE(m_dialogs->calls[1].title, QStringLiteral("Tolvane"));
    }
    // The chosen path is held even if the overwrite question is answered with Cancel. Only the
    // changed mark tells the two outcomes apart: it is cleared once the file has been written and
    // stays set otherwise.
    QCOMPARE(m_w->mstrXMLPath, path);
    QCOMPARE(m_w->mblnXMLChanged, !written);
    if (written) {
        const QByteArray bytes = readAll(path);
        // The declaration in the text decides the encoding: 日 is 93 FA, 本 is 96 7B and ① is 87 40.
        // The last one also shows that the extended table is used, and reading the file back
        // proves that the same table applies in both directions.
        QVERIFY2(bytes.contains(QByteArray("\x93\xfa\x96\x7b\x87\x40")), bytes.constData());
        QVERIFY(bytes.startsWith("<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>"));
        xml::Document back;
        QVERIFY(back.load(path));
        QCOMPARE(back.documentElement().text(), QStringLiteral("日本①"));
    } else if (QFileInfo(path).isFile()) {
        // Reached for a refused overwrite of an ordinary file. The link loop is not a file and has
        // no former bytes to compare, so it is left out.
        QCOMPARE(readAll(path), former);
    }
    QVERIFY(m_w->txtXML->text() == text);
}

void TestFiles::xmlSaveCancelledDialog()
{
    m_w->txtXML->setText(QStringLiteral("<r/>"));
    m_w->mstrXMLPath = QStringLiteral("/held/before.xml");
    m_dialogs->answerFileCancel();
    m_w->mnuXMLSaveWithName->trigger();
    QCOMPARE(m_dialogs->calls.size(), size_t(1));
    // This command always asks for a name: the former one is gone.
    QCOMPARE(m_w->mstrXMLPath, QString());
    QVERIFY(m_w->mblnXMLChanged);
    QVERIFY(QDir(m_docs->path()).isEmpty());
}

void TestFiles::saveNotWellFormed_data()
{
    QTest::addColumn<int>("command");  // 0 XML under a name, 1 Ctrl+S, 2 XSL under a name
    QTest::addColumn<QString>("text");
    QTest::newRow("XML, unclosed") << 0 << "<a><b></a>";
    QTest::newRow("XML, empty") << 0 << "";
    QTest::newRow("XSL Ctrl+S, unclosed") << 1 << "<xsl:stylesheet";
    QTest::newRow("XSL Ctrl+S, two roots") << 1 << "<a/><b/>";
    QTest::newRow("XSL under a name, empty") << 2 << "";
}

void TestFiles::saveNotWellFormed()
{
    QFETCH(int, command);
    QFETCH(QString, text);
    TextPane* pane = command == 0 ? m_w->txtXML : m_w->txtXSL;
    pane->setText(text);
    m_w->mstrXMLPath = m_w->mstrXSLPath = doc(QStringLiteral("held.xml"));

    // No file answer is queued, even for the commands that ask for a name: the text is expected to
    // be parsed first, and a failure ends the command before any file dialog opens.
    m_dialogs->expectInformation();
    if (command == 0) {
        m_w->mnuXMLSaveWithName->trigger();
    } else if (command == 1) {
        m_w->activateWindow();
        // The shortcut is resolved for the active window, and activation is asynchronous on many
        // platforms. Sending the key earlier could lose it and make the test fail now and then.
        QVERIFY(QTest::qWaitForWindowActive(m_w.get()));
        QTest::keyClick(m_w.get(), Qt::Key_S, Qt::ControlModifier);
    } else {
        m_w->mnuXSLSave[1]->trigger();
    }

    xml::Document d;
    // Parses the same text independently, to learn the reason the box has to show. This also
    // proves that the row really is malformed, the empty text included.
    QVERIFY(!d.loadXML(text));
    QCOMPARE(m_dialogs->calls.size(), size_t(1));
    QCOMPARE(m_dialogs->calls[0].kind, QStringLiteral("information"));
    QCOMPARE(m_dialogs->calls[0].text,
             (command == 0 ? kXmlSaveFailed : kXslSaveFailed) + d.parseError().reason);
    QVERIFY(!d.parseError().reason.isEmpty());
    QCOMPARE(m_w->mstrXMLPath, doc(QStringLiteral("held.xml")));
    QCOMPARE(m_w->mstrXSLPath, doc(QStringLiteral("held.xml")));
    QVERIFY(command == 0 ? m_w->mblnXMLChanged : m_w->mblnXSLChanged);
    QVERIFY(!QFile::exists(doc(QStringLiteral("held.xml"))));
}

void TestFiles::saveWriteFailure_data()
{
    QTest::addColumn<int>("command");  // 0 XML under a name, 1 XSL save, 2 XSL under a name
    QTest::addColumn<QString>("target");
    QTest::newRow("XML, a folder of that name") << 0 << "folder";
    QTest::newRow("XML, missing folder") << 0 << "nowhere/a.xml";
    QTest::newRow("XSL save, a folder") << 1 << "folder";
    QTest::newRow("XSL under a name, missing folder") << 2 << "nowhere/a.xsl";
}

void TestFiles::saveWriteFailure()
{
    QFETCH(int, command);
    QFETCH(QString, target);
    QVERIFY(QDir(m_docs->path()).mkdir(QStringLiteral("folder")));
    // A file inside the folder makes a wrong replacement visible: a save that removed or renamed
    // the folder to make room would lose it.
    QVERIFY(writeAll(doc(QStringLiteral("folder/inside.txt")), "inside"));
    const QString path = doc(target);
    TextPane* pane = command == 0 ? m_w->txtXML : m_w->txtXSL;
    pane->setText(QStringLiteral("<r>文</r>"));

    // A plain stylesheet save with a path held asks for nothing, so the target is given as the
    // held path and one call is expected. The other two commands ask for a name first, which makes
    // two.
    if (command == 1)
        m_w->mstrXSLPath = path;
    else
        m_dialogs->answerFile(path);
    m_dialogs->expectInformation();
    if (command == 0)
        m_w->mnuXMLSaveWithName->trigger();
    else
        m_w->mnuXSLSave[command == 1 ? 0 : 1]->trigger();

    // The text parsed: the reason on the next line is the system's.
    QCOMPARE(m_dialogs->calls.size(), size_t(command == 1 ? 1 : 2));
    QCOMPARE(m_dialogs->calls.back().kind, QStringLiteral("information"));
    QVERIFY2(!reasonAfter(m_dialogs->calls.back().text,
                          command == 0 ? kXmlSaveFailed : kXslSaveFailed)
                  .isEmpty(),
             qPrintable(m_dialogs->calls.back().text));
    // The path stays held after the failed write and the pane stays marked, so the text still
    // counts as unsaved. Below, the exact list of entries, hidden ones included, shows that no
    // partial or temporary file is left behind.
    QCOMPARE(command == 0 ? m_w->mstrXMLPath : m_w->mstrXSLPath, path);
    QVERIFY(command == 0 ? m_w->mblnXMLChanged : m_w->mblnXSLChanged);
    QVERIFY(QFileInfo(doc(QStringLiteral("folder"))).isDir());
    QCOMPARE(readAll(doc(QStringLiteral("folder/inside.txt"))), QByteArray("inside"));
    QCOMPARE(QDir(m_docs->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             QStringList {QStringLiteral("folder")});
}

void TestFiles::saveFailsPartWay_data()
{
    QTest::addColumn<int>("command");  // 0 XML under a name, 1 XSL Ctrl+S
    QTest::addColumn<int>("lines");
    QTest::addColumn<int>("limit");
    // The larger rows hit the limit while data is still being written, about 210 KB against 16 KB.
    // The buffered rows, about 3 KB against 1 KB, fail only when the buffer is flushed, so that
    // late error must be noticed as well before the former file is replaced.
    QTest::newRow("XML under a name") << 0 << 4000 << 16 * 1024;
    QTest::newRow("XSL save") << 1 << 4000 << 16 * 1024;
    // Small enough to sit in the file's write buffer until the end.
    QTest::newRow("XML under a name, buffered") << 0 << 60 << 1024;
    QTest::newRow("XSL save, buffered") << 1 << 60 << 1024;
}

// A write that runs out of space keeps the former file byte for byte.
void TestFiles::saveFailsPartWay()
{
#ifdef _WIN32
    QSKIP("POSIX file size limit");
#else
    QFETCH(int, command);
    QFETCH(int, lines);
    QFETCH(int, limit);
    const QString path = doc(QStringLiteral("former.xml"));
    const QByteArray former = readAll(fixture(QStringLiteral("stylesheet.xsl")));
    QVERIFY(writeAll(path, former));
    TextPane* pane = command == 0 ? m_w->txtXML : m_w->txtXSL;
    pane->setText(stylesheetOfLines(lines));
    if (command == 0) {
        m_dialogs->answerFile(path);
        // Saving XML over an existing file asks first, so the question is answered with OK to get
        // as far as writing. Saving a stylesheet to its held path asks nothing.
        m_dialogs->answerOkCancel(true);
    } else {
        m_w->mstrXSLPath = path;
    }
    m_dialogs->expectInformation();
    {
        // Everything else is ready by now. The inner block ends the limit as soon as the command
        // returns, before the test reads files or reports results.
        FileSizeLimit lowered {rlim_t(limit)};
        if (command == 0)
            m_w->mnuXMLSaveWithName->trigger();
        else
            m_w->mnuXSLSave[0]->trigger();
    }
    // For XML these are the file dialog, the overwrite question and the failure box; for the
    // stylesheet there is the failure box alone. The reason must be the system's text for EFBIG,
    // which proves that the lowered limit caused the failure and not something else.
    QCOMPARE(m_dialogs->calls.size(), size_t(command == 0 ? 3 : 1));
    QCOMPARE(reasonAfter(m_dialogs->calls.back().text,
                         command == 0 ? kXmlSaveFailed : kXslSaveFailed),
             qt_error_string(EFBIG));
    QCOMPARE(readAll(path), former);
    QVERIFY(command == 0 ? m_w->mblnXMLChanged : m_w->mblnXSLChanged);
    QCOMPARE(QDir(m_docs->path()).entryList(QDir::Files | QDir::Hidden),
             QStringList {QStringLiteral("former.xml")});
#endif
}

// ---------------------------------------------------------------------------------------------
// Stylesheet commands

void TestFiles::xslSaveCtrlSWithPath()
{
    const QString path = doc(QStringLiteral("held.xsl"));
    // The file exists beforehand, so the absence of any dialog also shows that saving to the held
    // path overwrites without asking.
    QVERIFY(writeAll(path, "old"));
    const QString text = QStringLiteral("<xsl:stylesheet version=\"1.0\" "
                                        "xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\"/>");
    m_w->txtXSL->setText(text);
    m_w->mstrXSLPath = path;
    m_w->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_w.get()));
    QTest::keyClick(m_w.get(), Qt::Key_S, Qt::ControlModifier);

    QVERIFY(m_dialogs->calls.empty());
    QCOMPARE(m_w->mstrXSLPath, path);
    QVERIFY(!m_w->mblnXSLChanged);
    xml::Document back;
    QVERIFY(back.load(path));
    // Both sides are normalised, because the saved markup may differ from the typed text in layout
    // while being the same document.
    QCOMPARE(serialised(back.xml()), serialised(text));
}

void TestFiles::xslSaveCtrlSWithoutPath()
{
    m_w->txtXSL->setText(QStringLiteral("<a/>"));
    m_dialogs->answerFileCancel();
    m_w->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_w.get()));
    QTest::keyClick(m_w.get(), Qt::Key_S, Qt::ControlModifier);
    QCOMPARE(m_dialogs->calls.size(), size_t(1));
    QCOMPARE(m_dialogs->calls[0].request.kind, FileDialogRequest::Kind::Save);
    QCOMPARE(m_dialogs->calls[0].request.defaultSuffix, QStringLiteral("XSL"));
    // The cancelled dialog leaves the path empty and the pane marked, and that is what makes the
    // next Ctrl+S below ask again instead of saving.
    QCOMPARE(m_w->mstrXSLPath, QString());
    QVERIFY(m_w->mblnXSLChanged);

    // Chosen: written, held, unmarked.
    const QString path = doc(QStringLiteral("chosen.xsl"));
    m_dialogs->answerFile(path);
    QTest::keyClick(m_w.get(), Qt::Key_S, Qt::ControlModifier);
    QCOMPARE(m_w->mstrXSLPath, path);
    QVERIFY(!m_w->mblnXSLChanged);
    QVERIFY(readAll(path).contains("<a/>"));
}

void TestFiles::xslSaveUnderNameAlwaysAsks()
{
    const QString held = doc(QStringLiteral("held.xsl"));
    const QString other = doc(QStringLiteral("other.xsl"));
    QVERIFY(writeAll(held, "held"));
    QVERIFY(writeAll(other, "other"));
    m_w->txtXSL->setText(QStringLiteral("<b/>"));
    m_w->mstrXSLPath = held;

    // Cancel: nothing written, no path held any more.
    m_dialogs->answerFileCancel();
    m_w->mnuXSLSave[1]->trigger();
    QCOMPARE(m_w->mstrXSLPath, QString());
    QCOMPARE(readAll(held), QByteArray("held"));

    // An existing file is overwritten without a question.
    m_w->mstrXSLPath = held;
    m_dialogs->answerFile(other);
    m_w->mnuXSLSave[1]->trigger();
    // Two commands and two file dialogs: unlike the XML command, no question came in between
    // although other.xsl exists. The path then moves to the new name, and the file held before
    // keeps its bytes.
    QCOMPARE(m_dialogs->calls.size(), size_t(2));
    QCOMPARE(m_w->mstrXSLPath, other);
    QVERIFY(!m_w->mblnXSLChanged);
    QVERIFY(readAll(other).contains("<b/>"));
    QCOMPARE(readAll(held), QByteArray("held"));
}

void TestFiles::xslSaveUnrepresentableCharacter()
{
    const QString path = doc(QStringLiteral("sjis.xsl"));
    m_w->txtXSL->setText(QStringLiteral(
        "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>\r\n"
        "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
        "<xsl:template match=\"/\"><p>한①\\</p></xsl:template></xsl:stylesheet>"));
    m_w->mstrXSLPath = path;
    m_w->mnuXSLSave[0]->trigger();
    QVERIFY(m_dialogs->calls.empty());
    const QByteArray bytes = readAll(path);
    // 한 is U+D55C, 54620 in decimal, and Shift_JIS has no code for it, so it must be written as a
    // character reference; either notation is accepted. Reading the bytes as Latin-1 maps each to
    // one character, so the pattern can be matched without decoding the file.
    QVERIFY2(QRegularExpression(QStringLiteral("<p>&#(54620|x[Dd]55[Cc]);"))
                 .match(QString::fromLatin1(bytes))
                 .hasMatch(),
             bytes.constData());
    // ① does have a code in the extended table and must appear as its two bytes, not as a
    // reference. The backslash after it must remain the single byte 5C.
    QVERIFY(bytes.contains("\x87\x40\\</p>"));

    // Opening it again shows the character itself.
    m_dialogs->answerFile(path);
    m_w->mnuXSLOpen[0]->trigger();
    QVERIFY(m_w->txtXSL->text().contains(QStringLiteral("<p>한①\\</p>")));
}

void TestFiles::xslNewCancelled()
{
    setPane(m_w->txtXSL, QStringLiteral("<前/>"));
    m_w->mstrXSLPath = QStringLiteral("/held/a.xsl");
    m_dialogs->answerFileCancel();
    m_w->mnuXSLOpen[1]->trigger();
    QCOMPARE(m_dialogs->calls.size(), size_t(1));
    // A new stylesheet is named in an open dialog that accepts names of files not there yet, not
    // in a save dialog. The question about an existing file therefore has to come from the command
    // itself.
    const FileDialogRequest& r = m_dialogs->calls[0].request;
    QCOMPARE(r.kind, FileDialogRequest::Kind::Open);
    QVERIFY(r.acceptNonExisting);
    QCOMPARE(m_w->txtXSL->text(), QStringLiteral("<前/>"));
    QCOMPARE(m_w->mstrXSLPath, QStringLiteral("/held/a.xsl"));
    QVERIFY(!m_w->mblnXSLChanged);
}

void TestFiles::xslNewExistingFile_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<bool>("answer");
    QTest::newRow("existing, Cancel") << "old.xsl" << false;
    QTest::newRow("hidden, Cancel") << ".old.xsl" << false;
    QTest::newRow("existing, OK") << "old.xsl" << true;
#ifndef _WIN32
    QTest::newRow("cannot tell, Cancel") << "loop" << false;
#endif
}

void TestFiles::xslNewExistingFile()
{
    QFETCH(QString, target);
    QFETCH(bool, answer);
    const QByteArray former("former\r\n");
    QVERIFY(writeAll(doc(QStringLiteral("old.xsl")), former));
    QVERIFY(writeAll(doc(QStringLiteral(".old.xsl")), former));
#ifndef _WIN32
    QVERIFY(QFile::link(doc(QStringLiteral("loop2")), doc(QStringLiteral("loop"))));
    QVERIFY(QFile::link(doc(QStringLiteral("loop")), doc(QStringLiteral("loop2"))));
#endif
    const QString path = doc(target);
    setPane(m_w->txtXSL, QStringLiteral("<前/>"));
    m_w->mstrXSLPath = QStringLiteral("/held/a.xsl");

    m_dialogs->answerFile(path);
    // The OK or Cancel answer is queued for every row, since each target either exists or cannot
    // be told apart from one that does.
    m_dialogs->answerOkCancel(answer);
    m_w->mnuXSLOpen[1]->trigger();

    QCOMPARE(m_dialogs->calls.size(), size_t(2));
    QCOMPARE(m_dialogs->calls[1].text, kOverwrite);
    if (answer) {
        QCOMPARE(m_w->mstrXSLPath, path);
        QCOMPARE(m_w->txtXSL->text(), serialised(kSkeleton));
        QVERIFY(!m_w->mblnXSLChanged);
        QVERIFY(readAll(path) != former);
    } else {
        QCOMPARE(m_w->txtXSL->text(), QStringLiteral("<前/>"));
        // Here a refused overwrite keeps the former path, unlike the XML save, which holds the
        // chosen path even then. The pane is not touched either, so the skeleton may be shown only
        // after the question is settled.
        QCOMPARE(m_w->mstrXSLPath, QStringLiteral("/held/a.xsl"));
        QVERIFY(!m_w->mblnXSLChanged);
        if (QFileInfo(path).isFile())
            QCOMPARE(readAll(path), former);
    }
}

void TestFiles::xslNewWritesSkeleton()
{
    const QString path = doc(QStringLiteral("new.xsl"));
    setPane(m_w->txtXSL, QStringLiteral("<前/>"));
    m_dialogs->answerFile(path);
    m_w->mnuXSLOpen[1]->trigger();

    QCOMPARE(m_dialogs->calls.size(), size_t(1));
    // Kept for building the edited text further down. The empty root is shown as a short tag, so
    // "/>" occurs once in it, and replacing that opens the element and lets a comment and an end
    // tag follow.
    const QString pane = m_w->txtXSL->text();
    QCOMPARE(pane, serialised(kSkeleton));
    QVERIFY(pane.startsWith(QStringLiteral("<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>")));
    QVERIFY(pane.contains(QStringLiteral("xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\"")));
    QVERIFY(pane.contains(QStringLiteral("version=\"1.0\"")));
    QCOMPARE(m_w->mstrXSLPath, path);
    QVERIFY(!m_w->mblnXSLChanged);

    // The file holds the same document, declared and written as Shift_JIS.
    const QByteArray bytes = readAll(path);
    QVERIFY(bytes.startsWith("<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>"));
    xml::Document back;
    QVERIFY(back.load(path));
    QCOMPARE(serialised(back.xml()), pane);

    // Japanese text typed into it goes to the file as Shift_JIS.
    m_w->txtXSL->setText(QString(pane).replace(QStringLiteral("/>"),
                                               QStringLiteral("><!-- 日本 --></xsl:stylesheet>")));
    m_w->mnuXSLSave[0]->trigger();
    // 日本 has to arrive as 93 FA 96 7B. This shows that the encoding declared by the skeleton still
    // governs later saves, and not only the first write.
    QVERIFY(readAll(path).contains("<!-- \x93\xfa\x96\x7b -->"));
}

void TestFiles::xslNewWriteFails()
{
    QVERIFY(QDir(m_docs->path()).mkdir(QStringLiteral("folder")));
    // The first target fails for want of its parent folder, the second because a folder already
    // has that name. setPane runs again in each round, so the mark left by the first failure
    // cannot satisfy the check in the second.
    for (const QString& target :
         {doc(QStringLiteral("nowhere/new.xsl")), doc(QStringLiteral("folder"))}) {
        setPane(m_w->txtXSL, QStringLiteral("<前/>"));
        m_dialogs->answerFile(target);
        m_dialogs->expectInformation();
        m_w->mnuXSLOpen[1]->trigger();
        QVERIFY2(!reasonAfter(m_dialogs->calls.back().text, kNewWriteFailed).isEmpty(),
                 qPrintable(m_dialogs->calls.back().text));
        // The pane keeps the skeleton and the new path, still marked.
        QCOMPARE(m_w->txtXSL->text(), serialised(kSkeleton));
        // The failure comes after the pane and the path have been set. The mark is the only sign
        // that the skeleton is not on disk.
        QCOMPARE(m_w->mstrXSLPath, target);
        QVERIFY(m_w->mblnXSLChanged);
    }
    QVERIFY(QFileInfo(doc(QStringLiteral("folder"))).isDir());
}

void TestFiles::loadTemplate()
{
    // The template is read from the program folder, not from the documents folder, and is declared
    // as UTF-8 here, so its Japanese comment also checks the decoding.
    const QString templatePath = m_w->programFolder() + QStringLiteral("/template.xml");
    QVERIFY(writeAll(templatePath,
                     "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                     "<xsl:stylesheet version=\"1.0\" "
                     "xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
                     "<!-- 雛形 --></xsl:stylesheet>\n"));
    const QString held = doc(QStringLiteral("held.xsl"));
    setPane(m_w->txtXSL, QStringLiteral("<前/>"));
    m_w->mstrXSLPath = held;
    m_w->mnuLoadTemplate->trigger();

    QVERIFY(m_dialogs->calls.empty());
    xml::Document t;
    QVERIFY(t.load(templatePath));
    QCOMPARE(m_w->txtXSL->text(), serialised(t.xml()));
    QVERIFY(m_w->txtXSL->text().contains(QStringLiteral("<!-- 雛形 -->")));
    // Loading the template replaces the text but not the path. The mark is set because the pane no
    // longer matches the held file, and the save below then puts the template's content into that
    // file.
    QCOMPARE(m_w->mstrXSLPath, held);
    QVERIFY(m_w->mblnXSLChanged);

    // Ctrl+S writes the template's text to the held file.
    m_w->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_w.get()));
    QTest::keyClick(m_w.get(), Qt::Key_S, Qt::ControlModifier);
    QVERIFY(m_dialogs->calls.empty());
    QVERIFY(!m_w->mblnXSLChanged);
    xml::Document back;
    QVERIFY(back.load(held));
    QCOMPARE(serialised(back.xml()), serialised(t.xml()));
}

void TestFiles::loadTemplateMissing()
{
    // The removal itself is checked, so the program folder must hold a template.xml when the test
    // starts; otherwise the test would stop here.
    QVERIFY(QFile::remove(m_w->programFolder() + QStringLiteral("/template.xml")));
    const QString held = doc(QStringLiteral("held.xsl"));
    QVERIFY(writeAll(held, "held"));
    setPane(m_w->txtXSL, QStringLiteral("<前/>"));
    m_w->mstrXSLPath = held;
    m_w->mnuLoadTemplate->trigger();
    QVERIFY(m_dialogs->calls.empty());
    // A missing template empties the pane without any message, while the held path remains. The
    // save that follows is thus the point where an empty document could wipe out the held file,
    // and the parse check has to prevent it.
    QCOMPARE(m_w->txtXSL->text(), QString());
    QVERIFY(m_w->mblnXSLChanged);
    QCOMPARE(m_w->mstrXSLPath, held);

    // Empty text is not well-formed: Ctrl+S writes nothing and says so.
    m_dialogs->expectInformation();
    m_w->mnuXSLSave[0]->trigger();
    QVERIFY(m_dialogs->calls[0].text.startsWith(kXslSaveFailed));
    QCOMPARE(readAll(held), QByteArray("held"));
}

// ---------------------------------------------------------------------------------------------
// The result file

void TestFiles::resultEncoding_data()
{
    QTest::addColumn<QByteArray>("codeset");
    QTest::addColumn<QByteArray>("written");
    // Plain ASCII under either name, and an empty name, are widened to UTF-8, which contains
    // ASCII. The Shift_JIS names become CP932, whose table has the extended characters, and the
    // other names pass through as they are.
    QTest::newRow("C locale") << QByteArray("ANSI_X3.4-1968") << QByteArray("UTF-8");
    QTest::newRow("ASCII") << QByteArray("ASCII") << QByteArray("UTF-8");
    QTest::newRow("nothing") << QByteArray() << QByteArray("UTF-8");
    QTest::newRow("UTF-8") << QByteArray("UTF-8") << QByteArray("UTF-8");
    QTest::newRow("Shift_JIS") << QByteArray("SHIFT_JIS") << QByteArray("CP932");
    QTest::newRow("SJIS") << QByteArray("sjis") << QByteArray("CP932");
    QTest::newRow("EUC-JP") << QByteArray("EUC-JP") << QByteArray("EUC-JP");
    QTest::newRow("Latin-1") << QByteArray("ISO-8859-1") << QByteArray("ISO-8859-1");
}

void TestFiles::resultEncoding()
{
    QFETCH(QByteArray, codeset);
    QFETCH(QByteArray, written);
    // The mapping is checked with explicit names, whereas resultEncodingName takes none and so
    // depends on the environment of the test run. Under another locale the second check could fail
    // although the mapping is right.
    QCOMPARE(transform::resultEncodingFor(codeset), written);
    // The tests run under C.UTF-8.
    QCOMPARE(transform::resultEncodingName(), QByteArray("UTF-8"));
}

void TestFiles::encodeResultText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("encoding");
    QTest::addColumn<QByteArray>("bytes");

    QTest::newRow("UTF-8, no BOM")
        << QStringLiteral("日本😀") << QByteArray("UTF-8") << QStringLiteral("日本😀").toUtf8();
    // These characters exist in CP932, so no references may appear: ① is 87 40, ㈱ is 87 8A and 髙
    // is FB FC. Backslash and tilde stay single bytes.
    QTest::newRow("CP932 with its own characters")
        << QStringLiteral("日本①㈱髙\\~") << QByteArray("CP932")
        << QByteArray("\x93\xfa\x96\x7b\x87\x40\x87\x8a\xfb\xfc\\~");
    // The emoji takes two UTF-16 units but must give one reference for the whole character,
    // &#128512; for U+1F600, and not one for each surrogate. The characters around it and the line
    // end pass through unchanged.
    QTest::newRow("CP932, Hangul and emoji as references")
        << QStringLiteral("a한b😀\r\n") << QByteArray("CP932")
        << QByteArray("a&#54620;b&#128512;\r\n");
    QTest::newRow("EUC-JP") << QStringLiteral("日本한") << QByteArray("EUC-JP")
                            << QByteArray("\xc6\xfc\xcb\xdc&#54620;");
    // 日 is written as ESC $ B, the bytes "F|", then ESC ( B. The return to ASCII has to come
    // before the reference, or a reader would take "&#54620;" for more double-byte characters.
    QTest::newRow("ISO-2022-JP, shift state ends before a reference")
        << QStringLiteral("日한x") << QByteArray("ISO-2022-JP")
        << QByteArray("\x1b$BF|\x1b(B&#54620;x");
    QTest::newRow("Latin-1") << QStringLiteral("é日") << QByteArray("ISO-8859-1")
                             << QByteArray("\xe9&#26085;");
    QTest::newRow("unknown encoding gives UTF-8")
        << QStringLiteral("日") << QByteArray("NO-SUCH-CODESET") << QStringLiteral("日").toUtf8();
    QTest::newRow("empty") << QString() << QByteArray("CP932") << QByteArray();
}

void TestFiles::encodeResultText()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, encoding);
    QFETCH(QByteArray, bytes);
    QCOMPARE(transform::encodeResultText(text, encoding), bytes);
}

void TestFiles::resultFileBytes_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("bytes");
    // One CR LF is added whatever the text ends with, so an empty text gives a file of two bytes
    // and a text that already ends in CR LF gets a second one.
    QTest::newRow("empty") << QString() << QByteArray("\r\n");
    QTest::newRow("ends with CR LF")
        << QStringLiteral("<p>a</p>\r\n") << QByteArray("<p>a</p>\r\n\r\n");
    QTest::newRow("lines and Japanese")
        << QStringLiteral("<html>\r\n<p>日本語</p>\r\n</html>")
        << QStringLiteral("<html>\r\n<p>日本語</p>\r\n</html>\r\n").toUtf8();
}

void TestFiles::resultFileBytes()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, bytes);
    frmDebug* r = m_w->resultWindow();
    r->showWindow();
    r->txtResult->setText(text);
    const QString path = doc(QStringLiteral("result.html"));
    // The second save replaces the first without a question.
    QVERIFY(writeAll(path, "a much longer former content of the file\r\n"));
    // The first round starts from a longer file, so a write that did not replace the whole content
    // would leave a tail behind. The second starts from the same content, and would show text
    // being appended.
    for (int i = 0; i < 2; ++i) {
        m_dialogs->answerFile(path);
        r->mnuSave->trigger();
        QCOMPARE(readAll(path), bytes);
    }
    QCOMPARE(m_dialogs->calls.size(), size_t(2));
    // The result window, not the main window, must own the dialog, so that it opens over the
    // window it was called from.
    QCOMPARE(m_dialogs->calls[0].request.owner, r);
    QCOMPARE(r->txtResult->text(), text);
}

void TestFiles::resultCtrlSInEachWindow()
{
    frmDebug* r = m_w->resultWindow();
    r->showWindow();
    r->txtResult->setText(QStringLiteral("<p>結果</p>"));
    m_w->txtXSL->setText(QStringLiteral("<a/>"));

    // In the result window it saves the result...
    const QString result = doc(QStringLiteral("r.html"));
    // Both windows answer to the same keys, so the right one must be active before the key is
    // sent. The default suffix in the recorded request then tells which command ran: "html" for
    // the result, "XSL" for the stylesheet.
    QVERIFY(QTest::qWaitForWindowActive(r));
    m_dialogs->answerFile(result);
    QTest::keyClick(r, Qt::Key_S, Qt::ControlModifier);
    QCOMPARE(m_dialogs->calls.size(), size_t(1));
    QCOMPARE(m_dialogs->calls[0].request.defaultSuffix, QStringLiteral("html"));
    QCOMPARE(readAll(result), QStringLiteral("<p>結果</p>\r\n").toUtf8());

    // ...in the main window the stylesheet.
    const QString xsl = doc(QStringLiteral("s.xsl"));
    m_w->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_w.get()));
    m_dialogs->answerFile(xsl);
    QTest::keyClick(m_w.get(), Qt::Key_S, Qt::ControlModifier);
    QCOMPARE(m_dialogs->calls.size(), size_t(2));
    QCOMPARE(m_dialogs->calls[1].request.defaultSuffix, QStringLiteral("XSL"));
    QVERIFY(readAll(xsl).contains("<a/>"));
    // The result file is read once more after the second save, to show that the stylesheet command
    // wrote only its own file.
    QCOMPARE(readAll(result), QStringLiteral("<p>結果</p>\r\n").toUtf8());
}

void TestFiles::resultSaveCancelled()
{
    frmDebug* r = m_w->resultWindow();
    r->showWindow();
    r->txtResult->setText(QStringLiteral("x"));
    m_dialogs->answerFileCancel();
    r->mnuSave->trigger();
    QCOMPARE(m_dialogs->calls.size(), size_t(1));
    QVERIFY(QDir(m_docs->path()).isEmpty());
}

void TestFiles::resultWriteFailure_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<int>("lines");  // 0: a short text, no size limit
    QTest::addColumn<int>("limit");
    QTest::newRow("a folder of that name") << "folder" << 0 << 0;
    QTest::newRow("missing folder") << "nowhere/r.html" << 0 << 0;
#ifndef _WIN32
    QTest::newRow("fails part way over a former file") << "former.html" << 4000 << 16 * 1024;
    QTest::newRow("fails part way, buffered") << "former.html" << 60 << 1024;
#endif
}

void TestFiles::resultWriteFailure()
{
    QFETCH(QString, target);
    QFETCH(int, lines);
    QFETCH(int, limit);
    QVERIFY(QDir(m_docs->path()).mkdir(QStringLiteral("folder")));
    const QByteArray former("<p>former</p>\r\n");
    // Created in all rows, also those with another target, so that the final checks of its bytes
    // and of the folder's contents hold for each row.
    QVERIFY(writeAll(doc(QStringLiteral("former.html")), former));
    frmDebug* r = m_w->resultWindow();
    r->showWindow();
    const QString text = lines ? stylesheetOfLines(lines) : QStringLiteral("<p>new</p>");
    r->txtResult->setText(text);

    m_dialogs->answerFile(doc(target));
    m_dialogs->expectInformation();
    {
#ifndef _WIN32
        // Held by pointer because only some rows lower the limit; with 0 it stays null and nothing
        // changes. When set, it ends with the block, before the checks read any file.
        std::unique_ptr<FileSizeLimit> lowered;
        if (limit)
            lowered = std::make_unique<FileSizeLimit>(rlim_t(limit));
#endif
        r->mnuSave->trigger();
    }
    QCOMPARE(m_dialogs->calls.size(), size_t(2));
    QVERIFY(!m_dialogs->calls[1].text.isEmpty());
    const QString reason = reasonAfter(m_dialogs->calls[1].text, kNewWriteFailed);
    QVERIFY2(!reason.isEmpty(), qPrintable(m_dialogs->calls[1].text));
    // With a lowered limit the cause is known and its exact text is required. For the folder and
    // the missing path it is enough that some system reason follows the message.
    if (limit)
        QCOMPARE(reason, qt_error_string(EFBIG));
    QCOMPARE(m_dialogs->calls[1].title, QStringLiteral("Tolvane"));
    QCOMPARE(readAll(doc(QStringLiteral("former.html"))), former);
    QVERIFY(QFileInfo(doc(QStringLiteral("folder"))).isDir());
    QCOMPARE(QDir(m_docs->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             (QStringList {QStringLiteral("folder"), QStringLiteral("former.html")}));
    QCOMPARE(r->txtResult->text(), text);
}

// ---------------------------------------------------------------------------------------------
// Through the real dialogs

void TestFiles::realFileDialogOpensXml()
{
    // Renamed with an upper-case extension, because the dialog adds the default suffix "XML"
    // exactly as given. On a case-sensitive file system "real.xml" would not be found.
    const QString path = copyFixture(QStringLiteral("utf8.xml"), QStringLiteral("real.XML"));
    // Typed without its extension: the dialog adds the default one.
    QString typed = path;
    // The four characters are the dot and "XML".
    typed.chop(4);
    // The scripted key presses need Qt's own dialog, whose widgets can be searched for; a native
    // one offers no QLineEdit to find. Passing nullptr on the next line leaves the scripted
    // service, so that the real dialog opens.
    QtDialogService::setUseNativeFileDialogs(false);
    setDialogService(nullptr);

    QStringList nameFilters;
    WhenModal<QFileDialog> typeName([&](QFileDialog* dlg) {
        nameFilters = dlg->nameFilters();
        auto* edit = dlg->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        if (!edit) {
            // Closing the dialog lets the command return, so the test fails on the checks below
            // instead of hanging in the dialog's event loop.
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
    m_w->mnuXMLOpen->trigger();
    // Switched back ahead of the checks, since a failing one leaves the function immediately.
    setDialogService(m_dialogs.get());

    QVERIFY(typeName.done);
    QCOMPARE(nameFilters, QStringList {QStringLiteral("XML ﾌｧｲﾙ (*.XML *.xml)")});
    QCOMPARE(m_w->mstrXMLPath, path);
    QVERIFY(m_w->txtXML->text().contains(QStringLiteral("<項目>日本語 한국어 😀</項目>")));
    QVERIFY(!m_w->mblnXMLChanged);
}

void TestFiles::realOverwriteQuestionEscape()
{
    const QString path = doc(QStringLiteral("old.xml"));
    QVERIFY(writeAll(path, "former"));
    m_w->txtXML->setText(QStringLiteral("<r/>"));
    // The file name still comes from the script and only the question is a real window, so the
    // test needs to handle just one modal dialog. The object is local and must be replaced as the
    // current service before the function ends.
    RealBoxes boxes(*m_dialogs);
    setDialogService(&boxes);
    m_dialogs->answerFile(path);

    QString text, title;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    WhenModal<QMessageBox> escape([&](QMessageBox* box) {
        // The box is read while it is open, because it may no longer exist once the command has
        // returned. The copies are compared after the command instead, where a failing check can
        // end the test without leaving the box open.
        text = box->text();
        title = box->windowTitle();
        icon = box->icon();
        QTest::keyClick(box, Qt::Key_Escape);
    });
    m_w->mnuXMLSaveWithName->trigger();
    setDialogService(m_dialogs.get());

    QVERIFY(escape.done);
    QCOMPARE(text, kOverwrite);
    QCOMPARE(title, QStringLiteral("Tolvane"));
    QCOMPARE(icon, QMessageBox::Question);
    // Escape has to count as Cancel: the file keeps its bytes and the pane its mark. As in the
    // scripted test, the chosen path is held nevertheless.
    QCOMPARE(readAll(path), QByteArray("former"));
    QCOMPARE(m_w->mstrXMLPath, path);
    QVERIFY(m_w->mblnXMLChanged);
}

TOLVANE_GUI_TEST_MAIN(TestFiles)

#include "test_files.moc"
