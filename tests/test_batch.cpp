// The command line's --apply over many documents, run as the real program: which documents a
// folder gives and where their outputs go, failures among good documents, --fail-fast,
// shards, outputs the same as one-document runs, the progress line and the JSON summary.
#include "FileTestSupport.h"
#include "ProgramRun.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QUrl>
#include <QTest>

#include <memory>

#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using Run = testsupport::ProgramRun;

// Each test writes a stylesheet and input documents into its own temporary folder, starts the real
// executable there through run(), and judges it only from outside: exit code, standard error, the
// files left behind and the JSON summary. The working directory is that folder, so the relative
// names in the arguments are also the names expected in messages and summaries. The tests expect
// exit code 0 when all went well, 1 when a document or the stylesheet failed, and 2 when the
// command line was refused. Where threads could change a result, the expected bytes come from a
// run with one job or one document.
extern const QByteArray kCount;  // a stylesheet that counts the elements, with one parameter

}  // namespace

// Qt Test runs the private slots in the order declared here. A slot whose name ends in _data fills
// the table for the slot without that ending, which then runs once for each row; init and cleanup
// are hooks around each of those runs, not tests.
class TestBatch : public QObject {
    Q_OBJECT

private slots:
    // A new folder for each test and each data row, so no row can pass on outputs left by the one
    // before. Resetting the pointer deletes the folder with its contents.
    void init() { m_dir = std::make_unique<QTemporaryDir>(); }
    void cleanup() { m_dir.reset(); }

    void foldersAndWhereOutputsGo_data();
    void foldersAndWhereOutputsGo();
    void usageErrorsRunNothing_data();
    void usageErrorsRunNothing();
    void aFailureAmongGoodDocuments();
    void failFastStartsNothingAfterTheFirstFailure();
    void aRunOverOldOutputsReplacesEachWhole();
    void shardsSplitTheWholeWithoutOverlap();
    void outputsAreThoseOfOneDocumentRuns_data();
    void outputsAreThoseOfOneDocumentRuns();
    void oneStylesheetSharedByManyThreads();
    void secondaryDocumentsBesideEachOutput();
    void newFoldersMadeByManyDocumentsAtOnce();
    void anOutputThatIsALinkLeavingTheFolder();
    void aStylesheetNamedByACatalogUri();
    void progressOnATerminalOnly();
    void jsonSummary();

private:
    QString path(const QString& name) const { return m_dir->filePath(name); }
    // Makes the parent folders too, so a test can name a nested file directly. A QVERIFY that
    // fails here returns only from this helper: the failure is recorded, but the calling test goes
    // on.
    void write(const QString& name, const QByteArray& bytes)
    {
        QVERIFY(QDir().mkpath(QFileInfo(path(name)).path()));
        QVERIFY(testsupport::writeBytes(path(name), bytes));
    }
    QByteArray read(const QString& name) const { return testsupport::readBytes(path(name)); }

    // Every file under folder, relative to it, sorted.
    QStringList filesUnder(const QString& folder) const
    {
        // Hidden files are not listed, as the filter lacks QDir::Hidden, and a folder that does
        // not exist gives an empty list. Tests that look for leftover temporary files therefore
        // list the folder themselves.
        QStringList found;
        QDirIterator it(path(folder), QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            found << QDir(path(folder)).relativeFilePath(it.next());
        found.sort();
        return found;
    }

    // The temporary folder is the program's working directory, which is why the tests can pass
    // names such as "in" and "out" and find the same names in its messages.
    Run run(const QStringList& args) const
    {
        return testsupport::runProgram(QStringLiteral(TOLVANE_EXE), args, m_dir->path());
    }

    // A tree of documents: two levels of folders, a file that is no XML by name, a hidden one.
    void writeTree()
    {
        // The names give each selection rule something to take and something to leave: b.data
        // needs --include, the files under one need -r, and single/e.xml is reached only when
        // named.
        write(QStringLiteral("s.xsl"), kCount);
        write(QStringLiteral("docs/a.xml"), "<a/>");
        write(QStringLiteral("docs/b.data"), "<b><c/></b>");
        write(QStringLiteral("docs/.hidden.xml"), "<h/>");
        write(QStringLiteral("docs/one/c.xml"), "<c><d/><d/></c>");
        write(QStringLiteral("docs/one/two/d.xml"), "<d/>");
        write(QStringLiteral("single/e.xml"), "<e/>");
    }

    // Null between cleanup() and the next init(), and path() dereferences it, so the helpers work
    // only while a test is running.
    std::unique_ptr<QTemporaryDir> m_dir;
};

// moc reads no raw string: the stylesheets come after the class.
namespace {

const QByteArray kCount = R"xsl(<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
<xsl:param name="p" select="'none'"/>
<xsl:template match="/"><count p="{$p}"><xsl:value-of select="count(//*)"/></count></xsl:template>
</xsl:stylesheet>
)xsl";

}  // namespace

void TestBatch::foldersAndWhereOutputsGo_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("folder");
    // The files the run must add, relative to the folder column and not to the temporary folder.
    // What the folder held before is not listed here; the test adds it.
    QTest::addColumn<QStringList>("outputs");

    const QStringList head {QStringLiteral("--apply"), QStringLiteral("s.xsl")};
    QTest::newRow("a folder alone: *.xml at its top only")
        << head + QStringList {"docs", "-o", "out"} << "out" << QStringList {"a.xml"};
    QTest::newRow("-r: every level, paths kept under DIR")
        << head + QStringList {"docs", "-r", "-o", "out"} << "out"
        << QStringList {"a.xml", "one/c.xml", "one/two/d.xml"};
    // --include takes the place of the default *.xml, so docs/a.xml gives nothing here. It filters
    // only what a folder yields: single/e.xml does not match *.data and is still taken, because it
    // was named itself.
    QTest::newRow("--include: other names; a file input by its base name")
        << head + QStringList {"docs", "single/e.xml", "--include", "*.data", "-o", "out"} << "out"
        << QStringList {"b.xml", "e.xml"};
    QTest::newRow("--ext: the extension of every output")
        << head + QStringList {"docs/one", "-r", "--ext", "htm", "-o", "out"} << "out"
        << QStringList {"c.htm", "two/d.htm"};
    // docs/one/two already holds d.xml, which -r would otherwise reach. It is missing from the
    // expected outputs because the output folder is left out of the walk; otherwise a second run
    // would also take its own results as inputs.
    QTest::newRow("DIR inside the input folder is never walked")
        << head + QStringList {"docs", "-r", "-o", "docs/one/two"} << "docs/one/two"
        << QStringList {"a.xml", "one/c.xml"};
    // With a single input, -o could also name a file. As single exists and is a folder, the output
    // goes inside it, beside the input e.xml, which has to stay.
    QTest::newRow("one file into an existing folder")
        << head + QStringList {"single/e.xml", "-o", "single", "--ext", "html"} << "single"
        << QStringList {"e.html"};
}

void TestBatch::foldersAndWhereOutputsGo()
{
    QFETCH(QStringList, args);
    QFETCH(QString, folder);
    QFETCH(QStringList, outputs);
    writeTree();
    // Taken before the run because some rows write into a folder of writeTree(). For docs/one/two
    // it is d.xml, and the expected list becomes a.xml, d.xml, one/c.xml.
    const QStringList before = filesUnder(folder);
    const Run r = run(args);
    QVERIFY2(r.exitCode == 0, qPrintable(r.err));
    QStringList expected = before;
    for (const QString& o : outputs) {
        if (!expected.contains(o))
            expected << o;
        // The inputs have no XML declaration, so this start shows that the file was written by the
        // transformation and is not a copy of an input.
        QVERIFY2(read(folder + u'/' + o).startsWith("<?xml"), qPrintable(o));
    }
    expected.sort();
    const QStringList after = filesUnder(folder);
    QCOMPARE(after, expected);
    // Run again over its own outputs: the output folder adds nothing.
    QCOMPARE(run(args).exitCode, 0);
    QCOMPARE(filesUnder(folder), after);
}

void TestBatch::usageErrorsRunNothing_data()
{
    QTest::addColumn<QStringList>("args");
    // A piece of text that standard error must contain, so that a row cannot pass because the
    // command line was refused for some other reason.
    QTest::addColumn<QString>("says");

    const QStringList head {QStringLiteral("--apply"), QStringLiteral("s.xsl")};
    // A file input keeps only its base name, so docs/a.xml and single/a.xml both lead to
    // out/a.xml.
    QTest::newRow("a folder and a file with the same output")
        << head + QStringList {"docs", "single/a.xml", "-o", "out"} << "out/a";
    // The pattern * takes both a.xml and a.txt, and as the output extension replaces the input's,
    // both would become out/a.xml.
    QTest::newRow("two names that differ only in extension")
        << head + QStringList {"docs", "--include", "*", "-o", "out"} << "out/a";
    QTest::newRow("many inputs and no folder") << head + QStringList {"docs/a.xml", "single/a.xml"}
                                               << "-o DIR";
    // Shards are numbered from 1 up to their count, so 3/2 and, in the next row, 0/2 are both out
    // of range.
    QTest::newRow("shard beyond its count")
        << head + QStringList {"docs", "-o", "out", "--shard", "3/2"} << "--shard";
    QTest::newRow("shard zero") << head + QStringList {"docs", "-o", "out", "--shard", "0/2"}
                                << "--shard";
    QTest::newRow("no jobs") << head + QStringList {"docs", "-o", "out", "-j", "0"} << "-j";
    QTest::newRow("a missing input") << head + QStringList {"docs", "nothing", "-o", "out"}
                                     << "nothing";
    // The base name with the extension xml, put into docs, is the input itself.
    QTest::newRow("an output over an input")
        << head + QStringList {"docs/a.xml", "-o", "docs", "--ext", "xml"} << "docs/a.xml";
}

void TestBatch::usageErrorsRunNothing()
{
    QFETCH(QStringList, args);
    QFETCH(QString, says);
    write(QStringLiteral("s.xsl"), kCount);
    write(QStringLiteral("docs/a.xml"), "<a/>");
    write(QStringLiteral("docs/a.txt"), "<a/>");
    write(QStringLiteral("single/a.xml"), "<b/>");
    const Run r = run(args);
    QCOMPARE(r.exitCode, 2);
    QVERIFY2(r.err.contains(says), qPrintable(r.err));
    // The arguments are checked before anything is made: even the empty output folder must not
    // appear. The next check covers the row whose output would have replaced docs/a.xml.
    QVERIFY(!QFileInfo::exists(path(QStringLiteral("out"))));
    QCOMPARE(read(QStringLiteral("docs/a.xml")), QByteArray("<a/>"));
}

void TestBatch::aFailureAmongGoodDocuments()
{
    // The tests look from the document node, so each xsl:if fires by the name of the root element:
    // <stop/> ends the transformation with an error, <c/> gives a message and still succeeds, and
    // other names just give their name in <r>.
    write(QStringLiteral("s.xsl"),
          R"xsl(<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
<xsl:template match="/">
  <xsl:if test="stop"><xsl:message terminate="yes">stopped here</xsl:message></xsl:if>
  <xsl:if test="c"><xsl:message>a note</xsl:message></xsl:if>
  <r><xsl:value-of select="name(*)"/></r>
</xsl:template>
</xsl:stylesheet>
)xsl");
    write(QStringLiteral("in/1.xml"), "<a/>");
    // The end tag on the third line does not match the open <b>, which is why the error is
    // expected at in/2.xml:3.
    write(QStringLiteral("in/2.xml"), "<a>\n<b>\n</a>\n");
    write(QStringLiteral("in/3.xml"), "<c/>");
    write(QStringLiteral("in/4.xml"), "<stop/>");
    write(QStringLiteral("in/5.xml"), "<e/>");
    // Three jobs may finish in any order, yet the messages below are expected in the order of the
    // list.
    const Run r = run({"--apply", "s.xsl", "in", "-o", "out", "-j", "3"});
    QCOMPARE(r.exitCode, 1);
    QCOMPARE(filesUnder(QStringLiteral("out")), QStringList({"1.xml", "3.xml", "5.xml"}));
    QVERIFY(read(QStringLiteral("out/5.xml")).contains("<r>e</r>"));
    // Each failure under its document's name, in the list's order, then the summary.
    const QStringList lines = r.err.split(u'\n', Qt::SkipEmptyParts);
    QVERIFY2(lines.size() >= 5, qPrintable(r.err));
    QCOMPARE(lines.at(0), QStringLiteral("in/2.xml"));
    QVERIFY2(lines.at(1).startsWith(QStringLiteral("in/2.xml:3:")), qPrintable(lines.at(1)));
    QVERIFY2(lines.at(1).contains(QStringLiteral(": error: ")), qPrintable(lines.at(1)));
    // A document that succeeded with a message says it too, under its name.
    const qsizetype noted = lines.indexOf(QStringLiteral("in/3.xml"));
    // indexOf gives -1 for a missing line, so "greater than 1" checks both that the name is there
    // and that it comes after the two lines about in/2.xml.
    QVERIFY2(noted > 1, qPrintable(r.err));
    QVERIFY2(lines.at(noted + 1).startsWith(QStringLiteral("s.xsl:"))
                 && lines.at(noted + 1).endsWith(QStringLiteral(": message: a note")),
             qPrintable(lines.at(noted + 1)));
    const qsizetype second = lines.indexOf(QStringLiteral("in/4.xml"));
    QVERIFY2(second > 1, qPrintable(r.err));
    QVERIFY2(r.err.contains(QStringLiteral("stopped here")), qPrintable(r.err));
    QVERIFY2(lines.at(second + 1).startsWith(QStringLiteral("s.xsl:")), qPrintable(r.err));
    QVERIFY2(lines.constLast().startsWith(QStringLiteral("5 documents, 2 failed, ")),
             qPrintable(lines.constLast()));
    // The time taken differs from run to run, so only the text before it and the unit after it are
    // compared.
    QVERIFY(lines.constLast().endsWith(QStringLiteral(" s")));
}

void TestBatch::failFastStartsNothingAfterTheFirstFailure()
{
    write(QStringLiteral("s.xsl"), kCount);
    for (int i = 0; i < 6; ++i)
        write(QStringLiteral("in/%1.xml").arg(i), i == 2 ? "<broken>" : "<ok/>");
    // One job makes the result exact: 0 and 1 are written, 2 fails, and 3, 4 and 5 never start.
    // With more jobs, later documents could already be running when the failure comes.
    const Run r = run({"--apply", "s.xsl", "in", "-o", "out", "-j", "1", "--fail-fast",
                       "--summary", "sum.json"});
    QCOMPARE(r.exitCode, 1);
    QCOMPARE(filesUnder(QStringLiteral("out")), QStringList({"0.xml", "1.xml"}));
    QVERIFY2(r.err.contains(QStringLiteral("6 documents, 1 failed, 3 not run, ")),
             qPrintable(r.err));
    const QJsonArray results =
        QJsonDocument::fromJson(read(QStringLiteral("sum.json")))[QStringLiteral("results")].toArray();
    // Documents that were not run keep their entries, so the summary still covers the whole list
    // and an index in it is a position in the list.
    QCOMPARE(results.size(), 6);
    QCOMPARE(results.at(2)[QStringLiteral("status")].toString(), QStringLiteral("failed"));
    QCOMPARE(results.at(5)[QStringLiteral("status")].toString(), QStringLiteral("not run"));
    // Without it, the documents after the failure are all written.
    QCOMPARE(run({"--apply", "s.xsl", "in", "-o", "all", "-j", "1"}).exitCode, 1);
    QCOMPARE(filesUnder(QStringLiteral("all")).size(), 5);
}

// Outputs appear whole under their names (synced once at the end of the run): a new one gets
// the mode of any new file, a document that fails leaves its old output as it was, the others
// get their new bytes and keep their mode, and no temporary file is left behind.
void TestBatch::aRunOverOldOutputsReplacesEachWhole()
{
    write(QStringLiteral("s.xsl"), kCount);
    for (int i = 0; i < 4; ++i)
        write(QStringLiteral("in/%1.xml").arg(i), "<ok/>");
    QCOMPARE(run({"--apply", "s.xsl", "in", "-o", "out", "-j", "2"}).exitCode, 0);
    // Fresh outputs: the mode any new file gets, and nothing but them in the folder.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    // umask can be read only by setting it, hence the two calls above: one takes the old value,
    // the other puts it back. The program inherits the same mask, so the test can work out the
    // mode it should give.
    struct stat fresh {};
    QVERIFY(::stat(QFile::encodeName(path(QStringLiteral("out/0.xml"))).constData(), &fresh) == 0);
    // With a mask of 022 this is 0644. An output first made for its owner alone and then renamed
    // into place would show 0600 here.
    QCOMPARE(fresh.st_mode & 0777, 0666 & ~mask);
    // QDir::Hidden is needed for a temporary file with a leading dot to show up in this list.
    QCOMPARE(QDir(path(QStringLiteral("out"))).entryList(QDir::Files | QDir::Hidden, QDir::Name),
             QStringList({"0.xml", "1.xml", "2.xml", "3.xml"}));
    const QByteArray old = read(QStringLiteral("out/1.xml"));
    QVERIFY(old.contains("<count p=\"none\">1</count>"));
    // Mode 0640, which differs from the 0644 a new file gets under a mask of 022, so a replacement
    // that forgets the old mode is noticed.
    QVERIFY(QFile::setPermissions(path(QStringLiteral("out/2.xml")),
                                  QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));

    write(QStringLiteral("in/1.xml"), "<broken>");
    // A second element raises the count from 1 to 2, so the new bytes cannot be mistaken for those
    // of the first run.
    for (int i : {0, 2, 3})
        write(QStringLiteral("in/%1.xml").arg(i), "<ok><more/></ok>");
    const Run r = run({"--apply", "s.xsl", "in", "-o", "out", "-j", "2"});
    QCOMPARE(r.exitCode, 1);
    QCOMPARE(read(QStringLiteral("out/1.xml")), old);
    for (const char* name : {"out/0.xml", "out/2.xml", "out/3.xml"})
        QVERIFY2(read(QString::fromLatin1(name)).contains("<count p=\"none\">2</count>"), name);
    // permissions() also reports what the current user may do, in separate flags. The mask leaves
    // those out and compares only the owner, group and other bits.
    QCOMPARE(QFileInfo(path(QStringLiteral("out/2.xml"))).permissions()
                 & (QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::WriteGroup
                    | QFile::ReadOther | QFile::WriteOther),
             QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup);
    QCOMPARE(QDir(path(QStringLiteral("out"))).entryList(QDir::Files | QDir::Hidden, QDir::Name),
             QStringList({"0.xml", "1.xml", "2.xml", "3.xml"}));
}

void TestBatch::shardsSplitTheWholeWithoutOverlap()
{
    write(QStringLiteral("s.xsl"), kCount);
    // Names whose byte order is not a locale's: upper case before lower, non-ASCII last.
    const QStringList names {"B.xml", "a.xml", "é.xml", "sub/z.xml", "c.xml", "Z.xml", "d.xml"};
    for (const QString& n : names)
        write(QStringLiteral("in/") + n, "<x/>");
    // The run without shards is the reference: the three shards together must give exactly its
    // files.
    QCOMPARE(run({"--apply", "s.xsl", "in", "-r", "-o", "whole"}).exitCode, 0);
    const QStringList whole = filesUnder(QStringLiteral("whole"));
    QCOMPARE(whole.size(), names.size());
    QSet<QString> seen;
    for (int k = 1; k <= 3; ++k) {
        const QString shard = QStringLiteral("%1/3").arg(k);
        // All shards write into one output folder, as separate machines sharing a disk might, but
        // each has its own summary file, since a shared name would keep only the last.
        QCOMPARE(run({"--apply", "s.xsl", "in", "-r", "-o", "shards", "--shard", shard,
                      "--summary", QStringLiteral("s%1.json").arg(k)})
                     .exitCode,
                 0);
        const QJsonArray results = QJsonDocument::fromJson(read(QStringLiteral("s%1.json").arg(k)))
                                       [QStringLiteral("results")]
                                           .toArray();
        for (const QJsonValue& v : results) {
            const QString out = v[QStringLiteral("output")].toString();
            // No output may appear in two shards. Together with the total of 7 after the loop,
            // this shows that each document was taken exactly once.
            QVERIFY2(!seen.contains(out), qPrintable(out));
            seen.insert(out);
        }
    }
    QCOMPARE(seen.size(), names.size());
    QCOMPARE(filesUnder(QStringLiteral("shards")), whole);
    // Every third of the list sorted by the outputs' bytes, starting at the first.
    const QJsonArray first =
        QJsonDocument::fromJson(read(QStringLiteral("s1.json")))[QStringLiteral("results")].toArray();
    QStringList got;
    for (const QJsonValue& v : first)
        got << v[QStringLiteral("path")].toString();
    // The full order is B, Z, a, c, d, sub/z, é, because é starts with a UTF-8 byte above all
    // ASCII. Shard 1 of 3 takes positions 1, 4 and 7: B, c and é.
    QCOMPARE(got, QStringList({"in/B.xml", "in/c.xml", "in/é.xml"}));
}

void TestBatch::outputsAreThoseOfOneDocumentRuns_data()
{
    QTest::addColumn<QByteArray>("stylesheet");
    QTest::addColumn<QStringList>("options");
    // The test passes no --ext, so this is also the extension the run must choose by itself from
    // the output method: html for html, txt for text, xml for the rest.
    QTest::addColumn<QString>("extension");

    // The value of p holds both kinds of quote, which no single XPath string literal can, so it
    // must arrive as plain text. The stylesheet does not declare q, and that must not fail either
    // kind of run.
    QTest::newRow("xml with parameters") << kCount
        << QStringList {"--param", "p=it's \"q\"", "--xpath-param", "q=1+1"} << "xml";
    // There is no xsl:output here: XSLT 1.0 picks the html method because the root of the result
    // is an html element.
    QTest::newRow("implicit html") << QByteArray(
        R"xsl(<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
<xsl:template match="/"><html><body><p><xsl:value-of select="name(*)"/>&#233;</p><br/></body></html></xsl:template>
</xsl:stylesheet>
)xsl") << QStringList() << "html";
    QTest::newRow("text in another encoding") << QByteArray(
        R"xsl(<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
<xsl:output method="text"/>
<xsl:template match="/">名前: <xsl:value-of select="name(*)"/></xsl:template>
</xsl:stylesheet>
)xsl") << QStringList {"--encoding", "EUC-JP"} << "txt";
    // The euro sign does not exist in ISO-8859-1 and has to be written as a character reference,
    // while é fits in one byte.
    QTest::newRow("the stylesheet's own encoding") << QByteArray(
        R"xsl(<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
<xsl:output encoding="ISO-8859-1"/>
<xsl:template match="/"><r>caf&#233; &#8364; <xsl:value-of select="name(*)"/></r></xsl:template>
</xsl:stylesheet>
)xsl") << QStringList() << "xml";
    // document('') is the stylesheet itself, which holds one template, so n is 1. It needs the
    // stylesheet's own address to stay known when many documents share it.
    QTest::newRow("document('') and strip-space") << QByteArray(
        R"xsl(<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
<xsl:strip-space elements="*"/>
<xsl:template match="/"><r n="{count(document('')//xsl:template)}"><xsl:copy-of select="*"/></r></xsl:template>
</xsl:stylesheet>
)xsl") << QStringList() << "xml";
    // The second argument makes the source document the base, so in/x/b.xml must read
    // in/x/side.xml and not the side.xml of another folder.
    QTest::newRow("document() relative to each document") << QByteArray(
        R"xsl(<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
<xsl:output indent="yes"/>
<xsl:template match="/"><r><xsl:copy-of select="document('side.xml', /)/*"/></r></xsl:template>
</xsl:stylesheet>
)xsl") << QStringList() << "xml";
}

void TestBatch::outputsAreThoseOfOneDocumentRuns()
{
    QFETCH(QByteArray, stylesheet);
    QFETCH(QStringList, options);
    QFETCH(QString, extension);
    write(QStringLiteral("s.xsl"), stylesheet);
    const QStringList docs {"in/a.xml", "in/x/b.xml", "in/x/y/c.xml"};
    for (const QString& d : docs) {
        // Each document holds its own path and each side.xml its folder, so outputs swapped
        // between documents, or a wrong base folder, would change the bytes.
        write(d, "<?xml version=\"1.0\"?>\n<doc><n>" + d.toUtf8() + "</n></doc>\n");
        write(QFileInfo(d).path() + QStringLiteral("/side.xml"),
              "<side>" + QFileInfo(d).path().toUtf8() + "</side>");
    }
    const QStringList head {"--apply", "s.xsl"};
    // The pattern ?.xml matches names of one character, which keeps the side.xml files from
    // becoming inputs themselves.
    const Run many = run(head + QStringList {"in", "-r", "--include", "?.xml", "-o", "out", "-j", "3"}
                         + options);
    QCOMPARE(many.exitCode, 0);
    for (const QString& d : docs) {
        const QString single = QStringLiteral("single.") + extension;
        QCOMPARE(run(head + QStringList {d, "-o", single} + options).exitCode, 0);
        // mid(3) drops "in/" and chop(3) drops "xml" but keeps the dot: in/x/b.xml becomes
        // out/x/b.xml, then "out/x/b.", then out/x/b.html for the html row.
        QString out = QStringLiteral("out/") + d.mid(3);
        out.chop(3);
        out += extension;
        QVERIFY2(QFileInfo::exists(path(out)), qPrintable(out));
        QCOMPARE(read(out), read(single));
        // Two empty files would also be equal, so the comparison alone is not enough.
        QVERIFY(!read(out).isEmpty());
    }
}

void TestBatch::oneStylesheetSharedByManyThreads()
{
    // What a run could change in a shared stylesheet: functions of an imported module, keys,
    // global variables, attribute sets, sorting, numbering, extension functions.
    write(QStringLiteral("lib.xsl"),
          R"xsl(<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform"
    xmlns:func="http://exslt.org/functions" xmlns:my="urn:my" extension-element-prefixes="func">
<func:function name="my:twice"><xsl:param name="v"/><func:result select="$v * 2"/></func:function>
<xsl:attribute-set name="set"><xsl:attribute name="from">lib</xsl:attribute></xsl:attribute-set>
</xsl:stylesheet>
)xsl");
    // The for-each keeps the first item of each value of g, using the key, and lists the groups
    // from the highest value down. Document 001 has the values 1 and 3, so n is 2, t is 4, and the
    // group for 3 comes before the one for 1.
    write(QStringLiteral("s.xsl"),
          R"xsl(<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform"
    xmlns:my="urn:my" xmlns:exsl="http://exslt.org/common" xmlns:str="http://exslt.org/strings"
    exclude-result-prefixes="my exsl str">
<xsl:import href="lib.xsl"/>
<xsl:key name="k" match="i" use="@g"/>
<xsl:variable name="all" select="count(//i)"/>
<xsl:template match="/">
  <r xsl:use-attribute-sets="set" n="{$all}" t="{my:twice($all)}">
    <xsl:for-each select="//i[generate-id() = generate-id(key('k', @g)[1])]">
      <xsl:sort select="@g" data-type="number" order="descending"/>
      <g n="{count(key('k', @g))}"><xsl:number value="position()" format="i"/>
        <xsl:value-of select="str:padding(count(exsl:node-set(key('k', @g))), '*')"/></g>
    </xsl:for-each>
  </r>
</xsl:template>
</xsl:stylesheet>
)xsl");
    for (int d = 0; d < 120; ++d) {
        QByteArray doc = "<doc>";
        // Documents hold from 1 to 17 items with values from 0 to 4, so neighbouring documents
        // differ in size and groups, and state leaking from one to another would change an output.
        for (int i = 0; i <= d % 17; ++i)
            doc += "<i g=\"" + QByteArray::number((i * 7 + d) % 5) + "\"/>";
        write(QStringLiteral("in/%1.xml").arg(d, 3, 10, QLatin1Char('0')), doc + "</doc>");
    }
    // One job gives the reference, as no two transformations can overlap in it.
    QCOMPARE(run({"--apply", "s.xsl", "in", "-o", "one", "-j", "1"}).exitCode, 0);
    const Run r = run({"--apply", "s.xsl", "in", "-o", "eight", "-j", "8"});
    QVERIFY2(r.exitCode == 0, qPrintable(r.err));
    const QStringList files = filesUnder(QStringLiteral("one"));
    QCOMPARE(files.size(), 120);
    QCOMPARE(filesUnder(QStringLiteral("eight")), files);
    // Both runs could be wrong in the same way, so this checks that the attribute set from the
    // imported module really reached an output.
    QVERIFY2(read(QStringLiteral("one/016.xml")).contains("from=\"lib\""),
             read(QStringLiteral("one/016.xml")).constData());
    for (const QString& f : files)
        QCOMPARE(read(QStringLiteral("eight/") + f), read(QStringLiteral("one/") + f));
}

void TestBatch::secondaryDocumentsBesideEachOutput()
{
    // A relative href starts from the folder of the document's own output: in/sub/c.xml writes
    // out/sub/c.side.txt. From out/sub, ../../escaped.txt would land beside out in the temporary
    // folder, which is where the test looks for it.
    write(QStringLiteral("s.xsl"),
          R"xsl(<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform"
    xmlns:exsl="http://exslt.org/common" extension-element-prefixes="exsl">
<xsl:template match="/">
  <exsl:document href="{name(*)}.side.txt" method="text">side of <xsl:value-of select="name(*)"/></exsl:document>
  <xsl:if test="escape"><exsl:document href="../../escaped.txt" method="text">out</exsl:document></xsl:if>
  <r/>
</xsl:template>
</xsl:stylesheet>
)xsl");
    write(QStringLiteral("in/a.xml"), "<a/>");
    write(QStringLiteral("in/sub/c.xml"), "<c/>");
    // Both write same.side.txt in the output folder: the second in the list fails.
    write(QStringLiteral("in/x.xml"), "<same/>");
    write(QStringLiteral("in/y.xml"), "<same/>");
    write(QStringLiteral("in/sub/e.xml"), "<escape/>");
    const Run r = run({"--apply", "s.xsl", "in", "-r", "-o", "out", "-j", "1", "--summary",
                       "sum.json"});
    QCOMPARE(r.exitCode, 1);
    QCOMPARE(read(QStringLiteral("out/a.side.txt")), QByteArray("side of a"));
    QCOMPARE(read(QStringLiteral("out/sub/c.side.txt")), QByteArray("side of c"));
    QVERIFY(!QFileInfo::exists(path(QStringLiteral("escaped.txt"))));
    // A refused secondary document fails the whole document, so the main output of y is not
    // written either, while x keeps its own.
    QVERIFY(!QFileInfo::exists(path(QStringLiteral("out/y.xml"))));
    QVERIFY(QFileInfo::exists(path(QStringLiteral("out/x.xml"))));
    QVERIFY2(r.err.contains(QStringLiteral("another document of this run wrote that file")),
             qPrintable(r.err));
    const QJsonArray results =
        QJsonDocument::fromJson(read(QStringLiteral("sum.json")))[QStringLiteral("results")].toArray();
    QStringList failed;
    for (const QJsonValue& v : results) {
        if (v[QStringLiteral("status")].toString() == QLatin1String("failed"))
            failed << v[QStringLiteral("path")].toString();
        if (v[QStringLiteral("path")].toString() == QLatin1String("in/a.xml"))
            QCOMPARE(v[QStringLiteral("secondary")].toArray(),
                     QJsonArray({QStringLiteral("out/a.side.txt")}));
    }
    // The list's order again: in/sub/e.xml sorts before in/x.xml and in/y.xml, although it lies
    // deeper.
    QCOMPARE(failed, QStringList({"in/sub/e.xml", "in/y.xml"}));
}

// The output folder is resolved once for the run, and the engine's own check of each output is
// skipped: the write itself still refuses an output that is a link leading out of DIR (to a
// file there or to none), and the others are written.
void TestBatch::anOutputThatIsALinkLeavingTheFolder()
{
    // The text method makes the outputs a.txt, b.txt and c.txt, the first two being the names of
    // the links made below.
    write(QStringLiteral("s.xsl"),
          R"xsl(<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
<xsl:output method="text"/>
<xsl:template match="/"><xsl:value-of select="name(*)"/></xsl:template>
</xsl:stylesheet>
)xsl");
    write(QStringLiteral("in/a.xml"), "<a/>");
    write(QStringLiteral("in/b.xml"), "<b/>");
    write(QStringLiteral("in/c.xml"), "<c/>");
    write(QStringLiteral("elsewhere/kept.txt"), "kept");
    QVERIFY(QDir(m_dir->path()).mkpath(QStringLiteral("out")));
    QVERIFY(QFile::link(path(QStringLiteral("elsewhere/kept.txt")), path(QStringLiteral("out/a.txt"))));
    // The target does not exist, so a plain write through this link would create a file outside
    // the output folder.
    QVERIFY(QFile::link(path(QStringLiteral("elsewhere/none.txt")), path(QStringLiteral("out/b.txt"))));
    // The second round starts from what the first left, so it also needs the links to be still in
    // place after they were refused.
    for (const char* jobs : {"1", "3"}) {
        const Run r = run({"--apply", "s.xsl", "in", "-o", "out", "-j", jobs});
        QCOMPARE(r.exitCode, 1);
        QCOMPARE(read(QStringLiteral("elsewhere/kept.txt")), QByteArray("kept"));
        QVERIFY(!QFileInfo::exists(path(QStringLiteral("elsewhere/none.txt"))));
        QCOMPARE(read(QStringLiteral("out/c.txt")), QByteArray("c"));
        // The Japanese text means "outside the output folder" and must appear once for each of the
        // two links.
        QVERIFY2(r.err.count(QStringLiteral("出力フォルダの外")) == 2, qPrintable(r.err));
    }
}

void TestBatch::newFoldersMadeByManyDocumentsAtOnce()
{
    // Every document writes into the same folders, which do not exist yet: whichever thread
    // comes first makes them, and none of the others may fail for it.
    write(QStringLiteral("s.xsl"),
          R"xsl(<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform"
    xmlns:exsl="http://exslt.org/common" extension-element-prefixes="exsl">
<xsl:template match="/">
  <exsl:document href="parts/a/b/{name(*)}.txt" method="text"><xsl:value-of select="name(*)"/></exsl:document>
  <r/>
</xsl:template>
</xsl:stylesheet>
)xsl");
    const int documents = 96;
    for (int i = 0; i < documents; ++i)
        write(QStringLiteral("in/%1.xml").arg(i, 3, 10, QLatin1Char('0')),
              QStringLiteral("<d%1/>").arg(i).toUtf8());
    // The race exists only while the folders are missing, so each round writes to a new output
    // folder and gives the threads another chance to meet.
    for (int round = 0; round < 3; ++round) {
        const QString out = QStringLiteral("out%1").arg(round);
        const Run r = run({"--apply", "s.xsl", "in", "-o", out, "-j", "8"});
        QVERIFY2(r.exitCode == 0, qPrintable(r.err));
        QCOMPARE(QDir(path(out + QStringLiteral("/parts/a/b"))).entryList(QDir::Files).size(),
                 documents);
        QCOMPARE(read(out + QStringLiteral("/parts/a/b/d7.txt")), QByteArray("d7"));
    }
}

void TestBatch::aStylesheetNamedByACatalogUri()
{
    // As with one document, a URI the catalog maps reads the installed copy; one it does not
    // map is refused without the network.
    write(QStringLiteral("installed/s.xsl"), kCount);
    // Built here because the address of the installed copy depends on the temporary folder.
    write(QStringLiteral("catalog.xml"),
          QStringLiteral("<catalog xmlns=\"urn:oasis:names:tc:entity:xmlns:xml:catalog\">"
                         "<uri name=\"http://example.org/style/s.xsl\" uri=\"%1\"/></catalog>")
              .arg(QUrl::fromLocalFile(path(QStringLiteral("installed/s.xsl"))).toString())
              .toUtf8());
    write(QStringLiteral("in/a.xml"), "<a><b/></a>");
    write(QStringLiteral("in/b.xml"), "<b/>");
    const QByteArray before = qgetenv("XML_CATALOG_FILES");
    qputenv("XML_CATALOG_FILES", QFile::encodeName(path(QStringLiteral("catalog.xml"))));
    const Run mapped = run({"--apply", "http://example.org/style/s.xsl", "in", "-o", "out"});
    const Run unmapped = run({"--apply", "http://example.org/style/other.xsl", "in", "-o", "out2"});
    // The variable is set in the test's own process because the program inherits it. It goes back
    // before the checks, since a failing check returns at once and would leave later tests
    // pointing at a catalog in a deleted folder.
    qputenv("XML_CATALOG_FILES", before);
    QVERIFY2(mapped.exitCode == 0, qPrintable(mapped.err));
    QCOMPARE(read(QStringLiteral("out/a.xml")),
             QByteArray("<?xml version=\"1.0\"?>\n<count p=\"none\">2</count>\n"));
    // A stylesheet that cannot be loaded gives 1, not the 2 of a refused command line.
    QCOMPARE(unmapped.exitCode, 1);
    QVERIFY2(unmapped.err.contains(QStringLiteral("the network is never used")),
             qPrintable(unmapped.err));
    QVERIFY(!QFileInfo::exists(path(QStringLiteral("out2/a.xml"))));
}

void TestBatch::progressOnATerminalOnly()
{
    write(QStringLiteral("s.xsl"), kCount);
    for (int i = 0; i < 3; ++i)
        write(QStringLiteral("in/%1.xml").arg(i), "<ok/>");
    // A pipe: the failures and the summary, no line that is drawn over.
    const Run piped = run({"--apply", "s.xsl", "in", "-o", "out"});
    QCOMPARE(piped.exitCode, 0);
    QVERIFY2(!piped.err.contains(u'\r') && !piped.err.contains(u'\x1b'), qPrintable(piped.err));
    // With no failures to report, the summary is the first thing on standard error.
    QVERIFY(piped.err.startsWith(QStringLiteral("3 documents, 0 failed, ")));

    // A terminal: the line is drawn and cleared before the summary.
    int master = -1;
    // Both byte arrays are made before the fork, so the child has them ready and only needs to
    // change folder and start the program.
    const QByteArray exe = TOLVANE_EXE;
    const QByteArray folder = QFile::encodeName(m_dir->path());
    // The child gets a new terminal as its standard input, output and error, which a pipe cannot
    // imitate, and the parent reads what is drawn there from master.
    const pid_t child = forkpty(&master, nullptr, nullptr, nullptr);
    QVERIFY(child >= 0);
    if (child == 0) {
        // _exit ends the child at once. Returning or calling exit would let a second copy of the
        // test program carry on or run its cleanup.
        if (chdir(folder.constData()) != 0)
            _exit(127);
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        execl(exe.constData(), exe.constData(), "--apply", "s.xsl", "in", "-o", "tty",
              static_cast<char*>(nullptr));
        // Reached only if the program could not be started; the check for exit status 0 below then
        // fails.
        _exit(127);
    }
    QByteArray seen;
    char buffer[4096];
    for (;;) {
        // Everything is read before waitpid, because a child that fills the terminal's buffer
        // would block on writing and never end.
        const ssize_t n = ::read(master, buffer, sizeof buffer);
        if (n <= 0)
            break;  // the child closed its side (EIO on Linux)
        seen.append(buffer, n);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ::close(master);
    // False if a signal ended the program, in which case there is no exit status to compare.
    QVERIFY(WIFEXITED(status));
    QCOMPARE(WEXITSTATUS(status), 0);
    QVERIFY2(seen.contains("\r3/3 documents, 0 failed, "), seen.constData());
    QVERIFY2(seen.contains(" documents/s"), seen.constData());
    // The carriage return goes back to the start of the line and the escape sequence erases to its
    // end, so nothing of the longer progress line is left behind the summary.
    QVERIFY2(seen.contains("\r\x1b[K3 documents, 0 failed, "), seen.constData());
}

void TestBatch::jsonSummary()
{
    write(QStringLiteral("s.xsl"), kCount);
    write(QStringLiteral("in/good.xml"), "<a><b/></a>");
    write(QStringLiteral("in/bad.xml"), "<a>\n  <b></c>\n</a>");
    // Shard 1/1 is the whole list: both documents run, and the summary has a shard value to check.
    const Run r = run({"--apply", "s.xsl", "in", "-o", "out", "--summary", "summary.json",
                       "--shard", "1/1"});
    QCOMPARE(r.exitCode, 1);
    QJsonParseError error;
    const QJsonObject root = QJsonDocument::fromJson(read(QStringLiteral("summary.json")), &error).object();
    QCOMPARE(error.error, QJsonParseError::NoError);
    QCOMPARE(root[QStringLiteral("documents")].toInt(), 2);
    QCOMPARE(root[QStringLiteral("failed")].toInt(), 1);
    QCOMPARE(root[QStringLiteral("stylesheet")].toString(), QStringLiteral("s.xsl"));
    QCOMPARE(root[QStringLiteral("shard")].toString(), QStringLiteral("1/1"));
    QVERIFY(root[QStringLiteral("seconds")].toDouble() >= 0);
    const QJsonArray results = root[QStringLiteral("results")].toArray();
    QCOMPARE(results.size(), 2);
    // The results follow the list's order, so in/bad.xml comes before in/good.xml whichever
    // finishes first.
    const QJsonObject bad = results.at(0).toObject();
    const QJsonObject good = results.at(1).toObject();
    QCOMPARE(bad[QStringLiteral("path")].toString(), QStringLiteral("in/bad.xml"));
    QCOMPARE(bad[QStringLiteral("status")].toString(), QStringLiteral("failed"));
    // isNull() is false for a missing key, so the summary must hold "output" with an explicit null
    // for a failed document.
    QVERIFY(bad[QStringLiteral("output")].isNull());
    QVERIFY(bad[QStringLiteral("milliseconds")].isDouble());
    const QJsonArray messages = bad[QStringLiteral("messages")].toArray();
    QCOMPARE(messages.size(), 1);
    const QJsonObject m = messages.at(0).toObject();
    QCOMPARE(m[QStringLiteral("file")].toString(), QStringLiteral("in/bad.xml"));
    // The wrong end tag </c> is on the second line of the input.
    QCOMPARE(m[QStringLiteral("line")].toInt(), 2);
    QVERIFY(m[QStringLiteral("column")].toInt() > 0);
    QCOMPARE(m[QStringLiteral("kind")].toString(), QStringLiteral("error"));
    QVERIFY(!m[QStringLiteral("text")].toString().isEmpty());
    QCOMPARE(good[QStringLiteral("path")].toString(), QStringLiteral("in/good.xml"));
    QCOMPARE(good[QStringLiteral("status")].toString(), QStringLiteral("ok"));
    QCOMPARE(good[QStringLiteral("output")].toString(), QStringLiteral("out/good.xml"));
    QCOMPARE(good[QStringLiteral("messages")].toArray().size(), 0);
    QVERIFY(read(QStringLiteral("out/good.xml")).contains("<count p=\"none\">2</count>"));
}

QTEST_GUILESS_MAIN(TestBatch)
#include "test_batch.moc"
