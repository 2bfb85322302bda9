// What a run over many documents asks of the engine: a compiled stylesheet applied from several
// threads at once gives what one transformation each gives, and a job's budget of its own is
// not eaten by another job's memory.
#include "core/io/SafeWrite.h"
#include "core/transform/ApplyStylesheet.h"
#include "core/transform/BatchRun.h"
#include "core/transform/OwnStack.h"
#include "core/transform/TransformRunner.h"
#include "core/xml/CompiledStylesheet.h"
#include "core/xml/EngineJob.h"
#include "core/xml/XmlDocument.h"

#include <QtTest>

#include <cerrno>
#include <memory>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

QByteArray document(int elements, int textBytes)
{
    QByteArray text = "<r>";
    for (int i = 0; i < elements; ++i)
        text += "<a g=\"" + QByteArray::number(i % 7) + "\">" + QByteArray(textBytes, 'x') + "</a>";
    return text + "</r>";
}

// The stylesheets, after the class: moc reads no raw string.
QByteArray importedStylesheet();
QByteArray mainStylesheet(const QString& importHref);

}  // namespace

class TestBatchEngine : public QObject {
    Q_OBJECT

private slots:
    void sharedByThreadsAsAloneEach();
    void neverProfiled();
    void aBudgetOfItsOwn_data();
    void aBudgetOfItsOwn();
    void outputsOnDiskBeforeSuccess();
    void ownStackOnTheCallingThread();
};

namespace {

// Extension functions of an imported module, keys, sorting, numbering, a global variable: what
// a run could change in the stylesheet that all the threads share.
QByteArray importedStylesheet()
{
    return R"xsl(<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform"
    xmlns:func="http://exslt.org/functions" xmlns:my="urn:my" extension-element-prefixes="func">
<func:function name="my:half"><xsl:param name="v"/><func:result select="$v div 2"/></func:function>
</xsl:stylesheet>
)xsl";
}

QByteArray mainStylesheet(const QString& importHref)
{
    return R"xsl(<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform"
    xmlns:my="urn:my" exclude-result-prefixes="my">
<xsl:import href=")xsl" + importHref.toUtf8() + R"xsl("/>
<xsl:output encoding="ISO-8859-1"/>
<xsl:key name="k" match="a" use="@g"/>
<xsl:variable name="n" select="count(//a)"/>
<xsl:template match="/"><r n="{$n}" h="{my:half($n)}">
  <xsl:for-each select="//a[generate-id() = generate-id(key('k', @g)[1])]">
    <xsl:sort select="count(key('k', @g))" data-type="number"/><xsl:sort select="@g"/>
    <g g="{@g}" c="{count(key('k', @g))}"><xsl:number value="position()" format="a"/>&#233;</g>
  </xsl:for-each></r></xsl:template>
</xsl:stylesheet>
)xsl";
}

}  // namespace

void TestBatchEngine::sharedByThreadsAsAloneEach()
{
    QTemporaryDir dir;
    QFile lib(dir.filePath(QStringLiteral("lib.xsl")));
    const QByteArray imported = importedStylesheet();
    QVERIFY(lib.open(QIODevice::WriteOnly) && lib.write(imported) == imported.size());
    lib.close();
    xml::Document stylesheet;
    QVERIFY(stylesheet.loadXMLUtf8(mainStylesheet(QStringLiteral("lib.xsl")),
                                   xml::ParseMode::Stylesheet));
    stylesheet.setUrl(dir.filePath(QStringLiteral("main.xsl")));
    xml::TransformResult failure;
    const auto compiled = xml::CompiledStylesheet::compile(stylesheet, QByteArray(), &failure);
    QVERIFY2(compiled, qPrintable(xml::failureText(failure)));

    constexpr int kDocuments = 64;
    std::vector<QByteArray> alone(kDocuments), shared(kDocuments);
    xml::TransformOptions options;
    options.utf8Output = true;
    options.encodedOutput = true;
    for (int i = 0; i < kDocuments; ++i) {
        xml::Document source;
        QVERIFY(source.loadXMLUtf8(document(5 + i * 3, 10), xml::ParseMode::Transform));
        const xml::TransformResult r = source.transformNode(stylesheet, options);
        QVERIFY2(r.ok, qPrintable(xml::failureText(r)));
        alone[i] = r.outputUtf8;
    }
    std::vector<std::thread> threads;
    std::atomic<int> next {0};
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&] {
            for (int i; (i = next.fetch_add(1)) < kDocuments;) {
                xml::Document source;
                if (source.loadXMLUtf8(document(5 + i * 3, 10), xml::ParseMode::Transform))
                    shared[i] = compiled->apply(source, options).outputUtf8;
            }
        });
    for (std::thread& t : threads)
        t.join();
    QVERIFY(alone[10].contains("h=\"17.5\""));
    QVERIFY(alone[10].contains("\xe9</g>"));  // the stylesheet's own encoding
    for (int i = 0; i < kDocuments; ++i)
        QCOMPARE(shared[i], alone[i]);
}

// The profiler counts in the shared templates: a run of a compiled stylesheet never profiles.
void TestBatchEngine::neverProfiled()
{
    xml::Document stylesheet;
    QVERIFY(stylesheet.loadXMLUtf8(
        "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
        "<xsl:template match=\"/\"><r/></xsl:template></xsl:stylesheet>",
        xml::ParseMode::Stylesheet));
    const auto compiled = xml::CompiledStylesheet::compile(stylesheet, QByteArray());
    QVERIFY(compiled);
    xml::Document source;
    QVERIFY(source.loadXMLUtf8("<a/>", xml::ParseMode::Transform));
    for (const transform::Record record : {transform::Record::Nothing, transform::Record::Profile}) {
        transform::RunRequest request;
        request.form = transform::OutputForm::Utf8;
        request.record = record;
        transform::RunResult result;
        transform::transformDocuments(result, source, *compiled, request, nullptr, true);
        const bool profiled = record == transform::Record::Profile;
        QCOMPARE(result.kind, profiled ? transform::RunResult::Kind::Failure
                                       : transform::RunResult::Kind::Output);
        QCOMPARE(result.outputUtf8.contains("<r/>"), !profiled);
    }
}

void TestBatchEngine::aBudgetOfItsOwn_data()
{
    QTest::addColumn<xml::BudgetCount>("count");
    QTest::addColumn<bool>("refused");
    QTest::newRow("what every job holds") << xml::BudgetCount::AllJobs << true;
    QTest::newRow("what this job holds") << xml::BudgetCount::ThisJob << false;
}

void TestBatchEngine::aBudgetOfItsOwn()
{
    QFETCH(xml::BudgetCount, count);
    QFETCH(bool, refused);
    constexpr qsizetype kBudget = qsizetype(8) << 20;
    xml::JobControl control;
    xml::JobScope scope(control, kBudget, count);
    // Another job, meanwhile, takes more than this one's whole budget and keeps it.
    std::unique_ptr<xml::Document> other;
    std::thread([&] {
        xml::JobControl otherControl;
        xml::JobScope otherScope(otherControl, qsizetype(1) << 30);
        other = std::make_unique<xml::Document>();
        other->loadXMLUtf8(document(60000, 200), xml::ParseMode::Transform);
    }).join();
    QVERIFY(!other->isEmpty());
    xml::Document mine;
    const bool parsed = mine.loadXMLUtf8(document(5000, 200), xml::ParseMode::Transform);
    QCOMPARE(!parsed, refused);
    QCOMPARE(control.outOfMemory(), refused);
    other.reset();
}

QTEST_GUILESS_MAIN(TestBatchEngine)
// The outputs are synced once, at the end: a run whose sync fails does not report success, though
// every document was transformed and written.
void TestBatchEngine::outputsOnDiskBeforeSuccess()
{
    QTemporaryDir dir;
    const auto put = [&](const QString& name, const QByteArray& bytes) {
        QFile f(dir.filePath(name));
        return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
    };
    QVERIFY(put(QStringLiteral("s.xsl"),
                "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
                "<xsl:template match=\"/\"><n><xsl:value-of select=\"count(//*)\"/></n>"
                "</xsl:template></xsl:stylesheet>"));
    std::vector<transform::PlannedDocument> documents;
    for (int i = 0; i < 3; ++i) {
        const QString name = QStringLiteral("%1.xml").arg(i);
        QVERIFY(put(name, "<a/>"));
        documents.push_back({dir.filePath(name), dir.filePath(QStringLiteral("out/%1").arg(i)),
                             QByteArray::number(i)});
    }
    transform::BatchRunRequest request;
    request.stylesheet = dir.filePath(QStringLiteral("s.xsl"));
    request.outputFolder = dir.filePath(QStringLiteral("out"));
    request.jobs = 2;

    struct Case {
        std::optional<recovery::WriteStep> failing;
        bool synced;
    };
    for (const Case& c : {Case {std::nullopt, true}, Case {recovery::WriteStep::SyncFileSystem, false}}) {
        recovery::failWriteStepForTesting(c.failing, EIO);
        const transform::BatchRunResult run = transform::runBatchDocuments(request, documents, {});
        recovery::failWriteStepForTesting(std::nullopt);
        QCOMPARE(run.syncFailure.isEmpty(), c.synced);
        if (!c.synced)
            QCOMPARE(run.syncFailure, qt_error_string(EIO));
        for (const transform::DocumentResult& d : run.documents)
            QCOMPARE(d.status, transform::DocumentResult::Status::Ok);
        QCOMPARE(QDir(request.outputFolder).entryList(QDir::Files | QDir::Hidden, QDir::Name),
                 QStringList({"0.xml", "1.xml", "2.xml"}));
    }
}

namespace {

// Uses about depth KiB of stack; the sum keeps the frames from being folded away.
int deepSum(int depth)
{
    volatile char frame[1024];
    frame[0] = char(depth);
    frame[sizeof frame - 1] = char(depth >> 8);
    return depth == 0 ? 0 : frame[0] + frame[sizeof frame - 1] + deepSum(depth - 1);
}

}  // namespace

// A run of one document at a time stays on the calling thread (no second thread: the C
// library's allocator then takes no locks), with the stack a worker has: more than the 8 MiB
// a process's main thread usually gets, and what it throws arrives at the caller.
void TestBatchEngine::ownStackOnTheCallingThread()
{
    QThread* const caller = QThread::currentThread();
    QThread* ran = nullptr;
    int sum = -1;
    transform::runOnOwnStack(transform::kWorkerStackSize, [&] {
        ran = QThread::currentThread();
        sum = deepSum(12 * 1024);  // 12 MiB and more
    });
#if defined(__SANITIZE_ADDRESS__)
    // The address sanitizer cannot follow a switched stack: there the run has a thread.
    QVERIFY(ran && ran != caller);
#else
    QCOMPARE(ran, caller);
#endif
    int expected = 0;
    for (int d = 1; d <= 12 * 1024; ++d)
        expected += char(d) + char(d >> 8);
    QCOMPARE(sum, expected);

    bool caught = false;
    try {
        transform::runOnOwnStack(transform::kWorkerStackSize,
                                 [] { throw std::runtime_error("from the own stack"); });
    } catch (const std::runtime_error& e) {
        caught = QByteArray(e.what()) == "from the own stack";
    }
    QVERIFY(caught);
    // And again after the throw: the stack was given back and a new one works.
    transform::runOnOwnStack(transform::kWorkerStackSize, [&] { sum = deepSum(64); });
    QVERIFY(sum != -1);
}

#include "test_batch_engine.moc"
