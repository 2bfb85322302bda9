// The count of engine memory that the budget is held to: exact while the job runs and after
// it, however small the blocks and wherever they are freed.
#include "core/xml/EngineJob.h"
#include "core/xml/XmlDocument.h"

#include <QtTest>

#include <memory>
#include <utility>
#include <thread>

namespace {

enum class FreedWhere { InTheJob, AfterTheJob, OnAnotherThread };

constexpr int kTextBytes = 100;  // per element

QByteArray document(int elements)
{
    QByteArray text = "<r>";
    for (int i = 0; i < elements; ++i)
        text += "<a>" + QByteArray(kTextBytes, 'x') + "</a>";
    return text + "</r>";
}

}  // namespace

Q_DECLARE_METATYPE(FreedWhere)

class TestAccounting : public QObject {
    Q_OBJECT

private slots:
    void countReturnsToWhereItWas_data();
    void countReturnsToWhereItWas();
};

void TestAccounting::countReturnsToWhereItWas_data()
{
    QTest::addColumn<int>("elements");
    QTest::addColumn<FreedWhere>("where");
    // A few KiB stay below what the job's thread gathers before it updates the shared count.
    const std::pair<const char*, int> sizes[] = {{"a few KiB", 20}, {"several MiB", 50000}};
    for (const auto& [size, elements] : sizes) {
        QTest::addRow("%s, freed in the job", size) << elements << FreedWhere::InTheJob;
        QTest::addRow("%s, freed after the job", size) << elements << FreedWhere::AfterTheJob;
        QTest::addRow("%s, freed on another thread", size)
            << elements << FreedWhere::OnAnotherThread;
    }
}

void TestAccounting::countReturnsToWhereItWas()
{
    QFETCH(int, elements);
    QFETCH(FreedWhere, where);
    xml::JobControl control;
    auto doc = std::make_unique<xml::Document>();
    qsizetype before = 0;
    {
        xml::JobScope scope(control);
        before = xml::jobMemoryInUse();
        QVERIFY(doc->loadXMLUtf8(document(elements), xml::ParseMode::Transform));
        QVERIFY(xml::jobMemoryInUse() - before >= qsizetype(elements) * kTextBytes);
        if (where == FreedWhere::InTheJob) {
            doc.reset();
            QCOMPARE(xml::jobMemoryInUse(), before);
        }
    }
    if (doc)
        QVERIFY(xml::jobMemoryInUse() - before >= qsizetype(elements) * kTextBytes);
    if (where == FreedWhere::AfterTheJob)
        doc.reset();
    if (where == FreedWhere::OnAnotherThread)
        std::thread([d = std::move(doc)]() mutable { d.reset(); }).join();
    QCOMPARE(xml::jobMemoryInUse(), before);
    QVERIFY(!control.outOfMemory());
}

QTEST_GUILESS_MAIN(TestAccounting)
#include "test_accounting.moc"
