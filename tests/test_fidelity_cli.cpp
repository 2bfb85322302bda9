// The command line's --apply as a child process: the bytes it writes for the stylesheet's
// xsl:output, its messages with their kinds, the targets -o names, the secondary documents it
// writes beside OUT.
#include "FileTestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <thread>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

using testsupport::readBytes;
using testsupport::writeBytes;

namespace {

const QByteArray kHead = "<xsl:stylesheet version=\"1.0\" "
                         "xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\" "
                         "xmlns:exsl=\"http://exslt.org/common\" extension-element-prefixes=\"exsl\">";

struct Run {
    // Stays -1 when the child timed out or was killed by a signal, so a comparison with 0, 1 or 2
    // fails in those cases.
    int exitCode = -1;
    QByteArray out;
    QStringList err;  // its lines
};

}  // namespace

// Each test writes its stylesheet into a temporary folder, runs the program there through run(),
// and compares exit code, output bytes and error lines. The folder is also the child's working
// directory, so arguments and the names in messages stay relative.
class TestFidelityCli : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this before every test function and every data row, so no row sees files that
    // another one wrote.
    void init();
    void outputBytes_data();
    void outputBytes();
    void messagesWithKinds();
    void targetsThatAreNoRegularFile_data();
    void targetsThatAreNoRegularFile();
    void fifoTarget();
    void fullStandardOutput();
    void fileSizeLimit();
    void secondaryDocumentsBesideOut_data();
    void secondaryDocumentsBesideOut();
    void stylesheetOnTheNetwork();
    void allowFolder();

private:
    QString path(const QString& name) const { return m_dir->filePath(name); }
    void style(const QByteArray& body, const QString& name = QStringLiteral("s.xsl"))
    {
        QVERIFY(writeBytes(path(name), kHead + body + "</xsl:stylesheet>"));
    }
    // Blocks until the child ends, at most 60 seconds. With stdoutFile set, the output goes to
    // that file and Run::out stays empty. A sizeLimit of 0 means no limit.
    Run run(const QStringList& args, const QString& stdoutFile = QString(), long sizeLimit = 0)
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The child inherits neither a display nor a choice of Qt platform, so --apply has to work
        // without a window system.
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        p.setProcessEnvironment(env);
        p.setWorkingDirectory(m_dir->path());
        if (!stdoutFile.isEmpty())
            p.setStandardOutputFile(stdoutFile);
#ifndef _WIN32
        // The modifier runs in the child between fork and exec. The limit therefore binds only the
        // program under test, not the test process, which has to go on writing files of its own.
        if (sizeLimit > 0)
            p.setChildProcessModifier([sizeLimit] {
                const rlimit limit {rlim_t(sizeLimit), rlim_t(sizeLimit)};
                setrlimit(RLIMIT_FSIZE, &limit);
            });
#endif
        p.start(QStringLiteral(TOLVANE_EXE), QStringList {QStringLiteral("--apply")} + args);
        Run r;
        // Returning the untouched Run tells a crash from an ordinary failure: the program's own
        // error exit gives 1, death by a signal gives -1.
        if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit)
            return r;
        r.exitCode = p.exitCode();
        r.out = p.readAllStandardOutput();
        r.err = QString::fromLocal8Bit(p.readAllStandardError()).split(u'\n', Qt::SkipEmptyParts);
        return r;
    }
    // Optional so that init() can replace the folder: emplace() destroys the former QTemporaryDir,
    // which removes its files, and then creates a new one.
    std::optional<QTemporaryDir> m_dir;
};

void TestFidelityCli::init()
{
    m_dir.emplace();
    QVERIFY(m_dir->isValid());
    // The one character is U+00E9, which ISO-8859-1 can hold. The templates add U+20AC, which it
    // cannot, so one document exercises both cases.
    QVERIFY(writeBytes(path(QStringLiteral("in.xml")), "<r>\xc3\xa9</r>"));
}

void TestFidelityCli::outputBytes_data()
{
    QTest::addColumn<QByteArray>("output");    // xsl:output's attributes
    QTest::addColumn<QStringList>("options");  // more of the command line
    QTest::addColumn<QByteArray>("bytes");

    QTest::newRow("no encoding: UTF-8 and a declaration without one")
        << QByteArray() << QStringList() << QByteArray("<?xml version=\"1.0\"?>\n<o>\xc3\xa9\xe2\x82\xac</o>\n");
    // U+00E9 becomes the single byte E9; U+20AC has no place in this encoding and is written as
    // its decimal number, 0x20AC = 8364.
    QTest::newRow("ISO-8859-1: its bytes, a reference for what it lacks")
        << QByteArray("encoding=\"ISO-8859-1\"") << QStringList()
        << QByteArray("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<o>\xe9&#8364;</o>\n");
    // The length is given because the bytes contain NULs, at which a plain literal would end. It
    // is 2 for the byte order mark plus 2 for each of 10 characters, the final line feed included:
    // 22. The low byte comes first, so U+20AC is AC 20.
    QTest::newRow("UTF-16")
        << QByteArray("encoding=\"UTF-16\" omit-xml-declaration=\"yes\"") << QStringList()
        << QByteArray("\xff\xfe<\0o\0>\0\xe9\0\xac\x20<\0/\0o\0>\0\n\0", 22);
    QTest::newRow("no declaration")
        << QByteArray("omit-xml-declaration=\"yes\"") << QStringList()
        << QByteArray("<o>\xc3\xa9\xe2\x82\xac</o>\n");
    // The text method writes neither a declaration nor a final line feed, so the two bytes of the
    // one character are the whole output.
    QTest::newRow("text in Shift_JIS")
        << QByteArray("method=\"text\" encoding=\"Shift_JIS\"") << QStringList()
        << QByteArray("\x82\xa0");
    // The declaration has to name the encoding actually used, not the one the stylesheet asked
    // for.
    QTest::newRow("--encoding overrides the stylesheet")
        << QByteArray("encoding=\"ISO-8859-1\"") << QStringList {"--encoding", "UTF-8"}
        << QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<o>\xc3\xa9\xe2\x82\xac</o>\n");
    // The stylesheet's head is empty; the meta element in it is the serializer's and names the
    // output encoding.
    QTest::newRow("html with its meta")
        << QByteArray("method=\"html\" encoding=\"ISO-8859-1\"") << QStringList()
        << QByteArray("<html>\n<head><meta http-equiv=\"Content-Type\" content=\"text/html; "
                      "charset=ISO-8859-1\"></head>\n<body>\xe9&#8364;</body>\n</html>\n");
}

void TestFidelityCli::outputBytes()
{
    QFETCH(QByteArray, output);
    QFETCH(QStringList, options);
    QFETCH(QByteArray, bytes);
    QByteArray body = "<xsl:output " + output + "/>";
    // The template follows from the row's xsl:output attributes: "text" occurs only in the
    // Shift_JIS row and "html" only in the html row, and the others share the o element.
    if (output.contains("text"))
        body += "<xsl:template match=\"/\">\xe3\x81\x82</xsl:template>";
    else if (output.contains("html"))
        body += "<xsl:template match=\"/\"><html><head/><body><xsl:value-of select=\"r\"/>"
                "\xe2\x82\xac</body></html></xsl:template>";
    else
        body += "<xsl:template match=\"/\"><o><xsl:value-of select=\"r\"/>\xe2\x82\xac</o>"
                "</xsl:template>";
    style(body);
    const Run toStdout = run(QStringList {"s.xsl", "in.xml"} + options);
    QCOMPARE(toStdout.exitCode, 0);
    QCOMPARE(toStdout.out, bytes);
    // The same run again with -o: a file must receive exactly the bytes that standard output did.
    const Run toFile = run(QStringList {"s.xsl", "in.xml", "-o", "out"} + options);
    QCOMPARE(toFile.exitCode, 0);
    QCOMPARE(readBytes(path(QStringLiteral("out"))), bytes);
}

void TestFidelityCli::messagesWithKinds()
{
    // A module of another version (a warning), an xsl:message, then the error that stops it:
    // in that order, each with its kind, none naming an engine function.
    QVERIFY(writeBytes(path(QStringLiteral("v2.xsl")),
                       "<xsl:stylesheet version=\"2.0\" "
                       "xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\"/>"));
    style("<xsl:import href=\"v2.xsl\"/>\n"
          "<xsl:template match=\"/\">\n"
          "<xsl:message>note</xsl:message>\n"
          "<xsl:value-of select=\"no-such-function()\"/>\n"
          "</xsl:template>");
    const Run r = run({"s.xsl", "in.xml"});
    QCOMPARE(r.exitCode, 1);
    QVERIFY(r.out.isEmpty());
    // Guards the indexing that follows: r.err[0] and r.err[1] must exist, and at least one error
    // line must come after them.
    QVERIFY2(r.err.size() >= 3, qPrintable(r.err.join(u'\n')));
    QVERIFY2(QRegularExpression(QStringLiteral("^v2\\.xsl:1: warning: .*xsl:version")).match(r.err[0]).hasMatch(),
             qPrintable(r.err.join(u'\n')));
    QCOMPARE(r.err[1], QStringLiteral("s.xsl:3: message: note"));
    for (const QString& line : r.err.mid(2))
        QVERIFY2(line.startsWith(QLatin1String("s.xsl:4: error: element value-of: ")), qPrintable(line));
    // libxslt's functions are named xslt plus a capital, as in xsltParseStylesheetDoc. The pattern
    // finds such a name but not xsl:version.
    QVERIFY2(!r.err.join(u'\n').contains(QRegularExpression(QStringLiteral("\\bxslt[A-Z]"))),
             qPrintable(r.err.join(u'\n')));

    // A run that succeeds says its warnings too.
    style("<xsl:decimal-format name=\"f\"/><xsl:decimal-format name=\"f\"/>"
          "<xsl:template match=\"/\"><o/></xsl:template>");
    const Run ok = run({"s.xsl", "in.xml"});
    QCOMPARE(ok.exitCode, 0);
    // The second decimal-format of the same name is only a warning: it is printed and the exit
    // code stays 0.
    QCOMPARE(ok.err, QStringList {"s.xsl:1: warning: element decimal-format: f already exists"});
}

void TestFidelityCli::targetsThatAreNoRegularFile_data()
{
#ifdef _WIN32
    QSKIP("devices and FIFOs are POSIX");
#endif
    QTest::addColumn<QString>("target");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("said");
    QTest::newRow("/dev/null") << "/dev/null" << 0 << "";
    // Opening /dev/full succeeds and writing to it fails, so this row covers an error that appears
    // only once bytes are written out.
    QTest::newRow("/dev/full") << "/dev/full" << 1 << "/dev/full: error: No space left on device";
}

void TestFidelityCli::targetsThatAreNoRegularFile()
{
#ifndef _WIN32
    QFETCH(QString, target);
    QFETCH(int, exitCode);
    QFETCH(QString, said);
    style("<xsl:template match=\"/\"><o/></xsl:template>");
    // Taken before the run for comparison. A program that wrote a temporary file and renamed it
    // over the target would leave a regular file with another inode in the device's place.
    struct stat before {};
    QCOMPARE(::stat(QFile::encodeName(target).constData(), &before), 0);
    const Run r = run({"s.xsl", "in.xml", "-o", target});
    QCOMPARE(r.exitCode, exitCode);
    QCOMPARE(r.err.join(u'\n'), said);
    // Still the same device.
    struct stat after {};
    QCOMPARE(::stat(QFile::encodeName(target).constData(), &after), 0);
    QVERIFY(S_ISCHR(after.st_mode));
    QCOMPARE(after.st_rdev, before.st_rdev);
    QCOMPARE(after.st_ino, before.st_ino);
#endif
}

void TestFidelityCli::fifoTarget()
{
#ifndef _WIN32
    style("<xsl:template match=\"/\"><o/></xsl:template>");
    const QByteArray fifo = QFile::encodeName(path(QStringLiteral("pipe")));
    QCOMPARE(::mkfifo(fifo.constData(), 0600), 0);
    // The reader waits for the writer to open the FIFO, as a shell pipeline's would.
    QByteArray received;
    // Opening a FIFO blocks until its other end is opened, and run() blocks until the child ends,
    // so the reading end needs a thread of its own.
    std::thread reader([&] {
        const int fd = ::open(fifo.constData(), O_RDONLY);
        char buffer[4096];
        // read() returns 0 once the last writer has closed the FIFO, which ends the loop; a failed
        // open skips it.
        for (ssize_t n; fd >= 0 && (n = ::read(fd, buffer, sizeof buffer)) > 0;)
            received.append(buffer, n);
        if (fd >= 0)
            ::close(fd);
    });
    const Run r = run({"s.xsl", "in.xml", "-o", "pipe"});
    // A child that never opened it must not leave the reader waiting.
    if (const int fd = ::open(fifo.constData(), O_WRONLY | O_NONBLOCK); fd >= 0)
        ::close(fd);
    // Only after the join may received be read here, since the thread appends to it until then.
    reader.join();
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(received, QByteArray("<?xml version=\"1.0\"?>\n<o/>\n"));
    struct stat st {};
    QCOMPARE(::stat(fifo.constData(), &st), 0);
    QVERIFY(S_ISFIFO(st.st_mode));
#endif
}

void TestFidelityCli::fullStandardOutput()
{
#ifndef _WIN32
    style("<xsl:template match=\"/\"><o/></xsl:template>");
    // Messages name standard output "-", not the device it was redirected to.
    const Run r = run({"s.xsl", "in.xml"}, QStringLiteral("/dev/full"));
    QCOMPARE(r.exitCode, 1);
    QCOMPARE(r.err, QStringList {"-: error: No space left on device"});
#endif
}

void TestFidelityCli::fileSizeLimit()
{
#ifndef _WIN32
    // 200000 characters against the limit of 65536 bytes used below: the write fails partway,
    // after some of the output has fitted.
    style("<xsl:output method=\"text\"/><xsl:template match=\"/\">"
          "<xsl:value-of select=\"str:padding(200000, 'x')\" xmlns:str=\"http://exslt.org/strings\"/>"
          "</xsl:template>");
    // The earlier content has to survive a failed write, so the target must not be truncated
    // before the new output is complete.
    QVERIFY(writeBytes(path(QStringLiteral("out.txt")), "old"));
    const Run r = run({"s.xsl", "in.xml", "-o", "out.txt"}, QString(), 65536);
    QCOMPARE(r.exitCode, 1);  // not killed by the signal
    QCOMPARE(r.err, QStringList {"out.txt: error: File too large"});
    QCOMPARE(readBytes(path(QStringLiteral("out.txt"))), QByteArray("old"));
    // No temporary file stays beside it.
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden).size(), 3);

    // The limit holds for regular files, so standard output is redirected into one here. This
    // comes after the count above because piped.txt adds a file to the folder.
    const Run toStdout = run({"s.xsl", "in.xml"}, path(QStringLiteral("piped.txt")), 65536);
    QCOMPARE(toStdout.exitCode, 1);
    QCOMPARE(toStdout.err, QStringList {"-: error: File too large"});
#endif
}

void TestFidelityCli::secondaryDocumentsBesideOut_data()
{
    QTest::addColumn<QString>("href");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("file");  // relative to the test's folder: written, or not
    QTest::newRow("beside OUT") << "ch1.html" << true << "out/ch1.html";
    QTest::newRow("in a folder it creates") << "sub/deeper/ch2.html" << true << "out/sub/deeper/ch2.html";
    // Relative to out, this names a file in the test's folder, one level above what may be
    // written.
    QTest::newRow("leaving through ..") << "../escaped.html" << false << "escaped.html";
    // ABS becomes the path of the test's folder, which contains out but is not inside it.
    QTest::newRow("absolute") << "ABS/abs.html" << false << "abs.html";
    QTest::newRow("through a symbolic link") << "link/linked.html" << false << "elsewhere/linked.html";
    // The link lies in out but its target does not exist yet. Writing through it would create
    // elsewhere/none.html, which is the file looked for.
    QTest::newRow("onto a link to a file outside") << "dangling.html" << false << "elsewhere/none.html";
}

void TestFidelityCli::secondaryDocumentsBesideOut()
{
    QFETCH(QString, href);
    QFETCH(bool, ok);
    QFETCH(QString, file);
    QVERIFY(QDir(m_dir->path()).mkpath(QStringLiteral("out")));
    QVERIFY(QDir(m_dir->path()).mkpath(QStringLiteral("elsewhere")));
    QVERIFY(QFile::link(path(QStringLiteral("elsewhere")), path(QStringLiteral("out/link"))));
    QVERIFY(QFile::link(path(QStringLiteral("elsewhere/none.html")), path(QStringLiteral("out/dangling.html"))));
    href.replace(QLatin1String("ABS"), m_dir->path());
    style(QStringLiteral("<xsl:template match=\"/\"><main/><exsl:document href=\"%1\" method=\"html\">"
                         "<p>chunk</p></exsl:document></xsl:template>")
              .arg(href)
              .toUtf8());
    // The folder of the -o target, here out, is both the base for the relative hrefs and the limit
    // for them.
    const Run r = run({"s.xsl", "in.xml", "-o", "out/main.xml"});
    QCOMPARE(r.exitCode, ok ? 0 : 1);
    QCOMPARE(QFileInfo::exists(path(file)), ok);
    // One refused secondary document fails the run as a whole: the main output is not written
    // either.
    QCOMPARE(QFileInfo::exists(path(QStringLiteral("out/main.xml"))), ok);
    if (ok) {
        QCOMPARE(readBytes(path(file)), QByteArray("<p>chunk</p>\n"));
    } else {
        QVERIFY2(r.err.join(u'\n').contains(QLatin1String("only into the output folder")),
                 qPrintable(r.err.join(u'\n')));
    }
}

void TestFidelityCli::stylesheetOnTheNetwork()
{
    // The address is the local machine's own, so even a run that did try to connect would reach
    // nothing outside it.
    const Run r = run({"http://127.0.0.1:9/style.xsl", "in.xml"});
    QCOMPARE(r.exitCode, 1);
    QCOMPARE(r.err.size(), 1);
    QVERIFY2(r.err[0].startsWith(QLatin1String("http://127.0.0.1:9/style.xsl: error: the network is never used")),
             qPrintable(r.err[0]));
}

void TestFidelityCli::allowFolder()
{
    QVERIFY(QDir(m_dir->path()).mkpath(QStringLiteral("doc")));
    QVERIFY(QDir(m_dir->path()).mkpath(QStringLiteral("dtd")));
    QVERIFY(writeBytes(path(QStringLiteral("dtd/d.dtd")), "<!ENTITY who \"trusted\">"));
    // The DTD lies beside the document's folder, not in it, so reading it needs permission. The
    // text of r comes entirely from the entity it declares.
    QVERIFY(writeBytes(path(QStringLiteral("doc/d.xml")),
                       "<!DOCTYPE r SYSTEM \"../dtd/d.dtd\"><r>&who;</r>"));
    style("<xsl:output method=\"text\"/><xsl:template match=\"/\"><xsl:value-of select=\"r\"/>"
          "</xsl:template>");
    const Run refused = run({"s.xsl", "doc/d.xml"});
    QCOMPARE(refused.exitCode, 1);
    const QString said = refused.err.join(u'\n');
    // Refusing the DTD is itself only a warning, which also points to the option. What fails the
    // run is the entity left undefined as a result.
    QVERIFY2(said.contains(QLatin1String("warning: failed to load external entity")), qPrintable(said));
    QVERIFY2(said.contains(QLatin1String("--allow-folder")), qPrintable(said));
    QVERIFY2(said.contains(QLatin1String("error: Entity 'who' not defined")), qPrintable(said));

    const Run allowed = run({"s.xsl", "doc/d.xml", "--allow-folder", "dtd"});
    QCOMPARE(allowed.exitCode, 0);
    QCOMPARE(allowed.out, QByteArray("trusted"));
    QVERIFY(allowed.err.isEmpty());

    // A folder that does not exist gives 2, apart from the 1 of a run that failed on its input or
    // output.
    QCOMPARE(run({"s.xsl", "doc/d.xml", "--allow-folder", "none"}).exitCode, 2);
}

// A QCoreApplication is enough for QProcess, so the test itself needs no display either.
QTEST_GUILESS_MAIN(TestFidelityCli)
#include "test_fidelity_cli.moc"
