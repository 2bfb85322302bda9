// The engine as the command line sets it up, for one run in a process: its blocks carry no
// header, yet the memory budget still ends a runaway run and the count of the engine's memory
// balances when blocks are freed.
#include "core/transform/BatchApply.h"
#include "core/transform/RunResult.h"
#include "core/xml/XmlDocument.h"

#include <QTemporaryDir>
#include <QTest>

class TestOneRun : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { xml::initEngineForOneRun(); }
    void countBalances();
    void budgetEndsARunawayRun();
    void keptBlocksDoNotPileUp();
};

void TestOneRun::countBalances()
{
    // Parsing grows buffers by realloc: deep nesting, a text joined from many pieces.
    QByteArray text = QByteArray("<e>").repeated(200) + "<t>";
    for (int i = 0; i < 20000; ++i)
        text += "piece " + QByteArray::number(i) + " &amp; ";
    text += "</t>" + QByteArray("</e>").repeated(200);
    xml::JobControl control;
    xml::JobScope scope(control);
    // The engine keeps some state of its own for the thread after its first parse.
    QVERIFY(xml::Document().loadXMLUtf8("<r/>", xml::ParseMode::Transform));
    const qsizetype before = xml::jobMemoryInUse();
    {
        xml::Document doc;
        QVERIFY(doc.loadXMLUtf8(text, xml::ParseMode::Transform));
        QVERIFY(xml::jobMemoryInUse() > before + text.size() / 2);
    }
    QCOMPARE(xml::jobMemoryInUse(), before);
}

void TestOneRun::budgetEndsARunawayRun()
{
    QTemporaryDir dir;
    QFile::copy(QStringLiteral(TOLVANE_HOSTILE_DIR "/string-doubling.xsl"), dir.filePath("s.xsl"));
    QFile::copy(QStringLiteral(TOLVANE_HOSTILE_DIR "/plain.xml"), dir.filePath("in.xml"));
    xml::setMemoryBudget(qsizetype(64) << 20);
    transform::BatchRequest request;
    request.stylesheet = dir.filePath("s.xsl");
    request.xml = dir.filePath("in.xml");
    const transform::BatchResult r = transform::runBatch(request);
    xml::setMemoryBudget(0);
    QCOMPARE(r.exitCode, 1);
    QVERIFY(r.output.isEmpty());
    QCOMPARE(r.messages.size(), 1);
    QVERIFY2(r.messages[0].endsWith(transform::outOfMemoryMessage()), qPrintable(r.messages[0]));
}

// Small blocks freed wait for the next allocations of their size; texts grown by realloc go
// through them too, so that running the same document again and again keeps what one run
// needs, not more with every run, and the count still balances after each.
void TestOneRun::keptBlocksDoNotPileUp()
{
    QByteArray text = "<r>";
    for (int i = 0; i < 3000; ++i)
        text += "<p a='" + QByteArray::number(i) + "'>t " + QByteArray::number(i) + " &amp; "
            + QByteArray(i % 200, 'x') + "</p>";
    text += "</r>";
    xml::JobControl control;
    xml::JobScope scope(control);
    QVERIFY(xml::Document().loadXMLUtf8("<r/>", xml::ParseMode::Transform));
    const qsizetype before = xml::jobMemoryInUse();
    auto parseAndFree = [&] {
        xml::Document doc;
        QVERIFY(doc.loadXMLUtf8(text, xml::ParseMode::Transform));
    };
    for (int i = 0; i < 3; ++i)
        parseAndFree();
    QCOMPARE(xml::jobMemoryInUse(), before);
    const qsizetype kept = xml::freedBlocksKept();
    if (kept == 0)
        QSKIP("this build's allocator keeps no freed blocks");
    for (int i = 0; i < 40; ++i)
        parseAndFree();
    QCOMPARE(xml::jobMemoryInUse(), before);
    QVERIFY2(xml::freedBlocksKept() <= kept + kept / 10,
             qPrintable(QStringLiteral("%1 -> %2").arg(kept).arg(xml::freedBlocksKept())));
    xml::releaseFreedBlocks();
    QCOMPARE(xml::freedBlocksKept(), 0);
    parseAndFree();
    QCOMPARE(xml::jobMemoryInUse(), before);
}

QTEST_GUILESS_MAIN(TestOneRun)
#include "test_onerun.moc"
