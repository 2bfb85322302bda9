// The recovery journal: a snapshot writes only what changed, as the pane holds it, the run
// after Ctrl+G finds it in the file, and a file cut anywhere reads as the last whole snapshot.
#include "RecoveryTestSupport.h"
#include "core/files/DocumentCommands.h"
#include "core/recovery/DiscardedTexts.h"
#include "core/recovery/Recovery.h"
#include "core/recovery/RecoveryJournal.h"
#include "frmMainTestAccess.h"
#include "gui/main/frmMain.h"
#include "gui/panes/TextPane.h"
#include "gui/result/frmDebug.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace testsupport;

namespace {

const char* const kCount =
    "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">\n"
    "<xsl:output method=\"text\"/>\n"
    "<xsl:template match=\"/\"><xsl:value-of select=\"count(//e)\"/></xsl:template>\n"
    "</xsl:stylesheet>\n";

QString bigDocument(int elements)
{
    QString s = QStringLiteral("<r>\n");
    for (int i = 0; i < elements; ++i)
        s += QStringLiteral("\t<e n=\"%1\">日本語のテキスト</e>\n").arg(i);
    return s + QStringLiteral("</r>\n");
}

qint64 fileSize(const QString& path)
{
    return QFileInfo(path).size();
}

QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

recovery::RawSnapshot raw(const QString& xml, const QString& xsl, qint64 at)
{
    recovery::RawSnapshot s;
    s.savedAt = at;
    s.xmlPath = QStringLiteral("/d/文書.xml");
    s.xslPath = QStringLiteral("/d/s.xsl");
    s.xmlText = RawPaneText {{}, xml.toUtf8(), &crlfFromPaneUtf8};
    s.xslText = RawPaneText {xsl, {}, nullptr};
    return s;
}

}  // namespace

class TestSnapshotJournal : public QObject, protected RecoveryFixture {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void ctrlGWritesOnlyTheStylesheet();
    void openedDocumentComesBackFromItsFile();
    void cutFileReadsAsLastWholeSnapshot_data();
    void cutFileReadsAsLastWholeSnapshot();
    void durableWriteCompacts();
    void changedPathWritesAfresh();

};

void TestSnapshotJournal::init()
{
    setUp();
    QVERIFY(m_w);
}

void TestSnapshotJournal::cleanup()
{
    if (m_w)
        m_w->mblnXMLChanged = m_w->mblnXSLChanged = false;
    tearDown();
}

// The document is written once; after a stylesheet edit Ctrl+G adds the stylesheet alone, in
// the pane's own UTF-8, and the file (as a process that died during the run leaves it: the
// bytes another process reads) holds both texts as typed.
void TestSnapshotJournal::ctrlGWritesOnlyTheStylesheet()
{
    Recovery& r = m_w->recovery();
    r.setDelays(3'600'000, 3'600'000);
    m_w->offerRecovery();
    const QString xml = bigDocument(20000);
    controls(*m_w).txtXML->setText(xml);
    controls(*m_w).txtXSL->setText(QString::fromLatin1(kCount));
    r.snapshotNow();
    r.waitForWrites();
    const QString file = r.filePath();
    const qint64 first = fileSize(file);
    const QByteArray paneBytes = controls(*m_w).txtXML->textUtf8();
    QVERIFY(paneBytes.size() > 500'000);
    QVERIFY(first < paneBytes.size() + 4096);  // UTF-8 as the pane holds it, not UTF-16
    QVERIFY(fileBytes(file).contains(paneBytes));

    controls(*m_w).txtXSL->setFocus();
    QTest::keyClick(controls(*m_w).txtXSL, Qt::Key_End, Qt::ControlModifier);
    QTest::keyClicks(controls(*m_w).txtXSL, QStringLiteral("<!-- x -->"));
    m_w->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_w.get()));
    QTest::keyClick(m_w.get(), Qt::Key_G, Qt::ControlModifier);
    const qint64 grown = fileSize(file) - first;
    QVERIFY2(grown > 0 && grown < 1024, qPrintable(QString::number(grown)));
    const auto s = Recovery::readSnapshot(file);
    QVERIFY(s);
    QCOMPARE(s->xslText, controls(*m_w).txtXSL->text());
    QVERIFY(s->xslText.endsWith(QStringLiteral("<!-- x -->")));
    QCOMPARE(s->xmlText, controls(*m_w).txtXML->text());
    QTRY_VERIFY(m_w->existingResultWindow()
                && m_w->existingResultWindow()->txtResult->text() == QStringLiteral("20000"));

    // Unchanged panes: a second Ctrl+G writes nothing.
    const qint64 before = fileSize(file);
    QTest::keyClick(m_w.get(), Qt::Key_G, Qt::ControlModifier);
    QCOMPARE(fileSize(file), before);
}

// A document opened and left as it is is not written at all, not even by the first snapshot:
// it comes back from its file, unchanged, beside the stylesheet as typed.
void TestSnapshotJournal::openedDocumentComesBackFromItsFile()
{
    Recovery& r = m_w->recovery();
    r.setDelays(3'600'000, 3'600'000);
    m_w->offerRecovery();
    const QString xmlFile = m_data->filePath(QStringLiteral("文書.xml"));
    {
        QFile f(xmlFile);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bigDocument(20000).toUtf8());
    }
    files::xmlOpenPath(m_w->workbench(), xmlFile);
    QVERIFY(!m_w->mblnXMLChanged);
    const QString opened = controls(*m_w).txtXML->text();
    QVERIFY(opened.size() > 500'000);
    controls(*m_w).txtXSL->setText(QString::fromLatin1(kCount));
    m_w->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_w.get()));
    QTest::keyClick(m_w.get(), Qt::Key_G, Qt::ControlModifier);
    const QString file = r.filePath();
    QVERIFY2(QFileInfo(file).size() < 4096, qPrintable(QString::number(QFileInfo(file).size())));
    const auto s = Recovery::readSnapshot(file);
    QVERIFY(s);
    QVERIFY(s->xmlFromFile);
    QCOMPARE(s->xmlPath, xmlFile);
    QCOMPARE(s->xslText, QString::fromLatin1(kCount).replace(QStringLiteral("\n"), QStringLiteral("\r\n")));

    // Typed into it: from then on its own bytes are written.
    controls(*m_w).txtXML->setText(QStringLiteral("<typed/>"));
    r.snapshotNow();
    r.waitForWrites();
    const auto typed = Recovery::readSnapshot(file);
    QVERIFY(typed && !typed->xmlFromFile);
    QCOMPARE(typed->xmlText, QStringLiteral("<typed/>"));

    // Put back into another window: the document as opened, not marked changed.
    std::unique_ptr<frmMain> other = newWindow();
    QVERIFY(other);
    recovery::putBack(other->workbench(), *s);
    QCOMPARE(controls(*other).txtXML->text(), opened);
    QCOMPARE(other->mstrXMLPath, xmlFile);
    QVERIFY(!other->mblnXMLChanged);
    QCOMPARE(controls(*other).txtXSL->text(), s->xslText);
    QVERIFY(other->mblnXSLChanged);
    other->mblnXSLChanged = false;
}

void TestSnapshotJournal::cutFileReadsAsLastWholeSnapshot_data()
{
    QTest::addColumn<int>("cut");  // bytes cut off the end of the file after the second snapshot
    QTest::addColumn<bool>("second");
    QTest::newRow("whole") << 0 << true;
    QTest::newRow("end mark of the header") << 1 << false;
    QTest::newRow("inside the header") << 20 << false;
    QTest::newRow("between text and header") << 0x7fff << false;  // computed below
    QTest::newRow("inside the changed text") << -1 << false;      // computed below
}

void TestSnapshotJournal::cutFileReadsAsLastWholeSnapshot()
{
    QFETCH(int, cut);
    QFETCH(bool, second);
    const QString file = m_data->filePath(QStringLiteral("j.dat"));
    recovery::Journal journal;
    const recovery::RawSnapshot a = raw(QStringLiteral("<a>\n一</a>\n"), QStringLiteral("s1\r\n"), 1);
    QVERIFY(journal.write(file, a, false));
    const qint64 afterFirst = fileSize(file);
    recovery::RawSnapshot b = a;
    b.savedAt = 2;
    b.xslText = RawPaneText {QStringLiteral("s2, longer \U0001F600\r\n"), {}, nullptr};
    QVERIFY(journal.write(file, b, true));
    const qint64 whole = fileSize(file);
    // The second snapshot appended one text record and one header.
    const qint64 header = 16 + 8 + (8 + 2 * qint64(b.xmlPath.size()))
        + (8 + 2 * qint64(b.xslPath.size())) + 8;
    if (cut == 0x7fff)
        cut = int(header);
    else if (cut < 0)
        cut = int(header + 8 + 6);
    QVERIFY(QFile::resize(file, whole - cut));
    QVERIFY(fileSize(file) >= afterFirst);
    const auto s = Recovery::readSnapshot(file);
    QVERIFY(s);
    QCOMPARE(s->savedAt, second ? 2 : 1);
    QCOMPARE(s->xslText, second ? QStringLiteral("s2, longer \U0001F600\r\n") : QStringLiteral("s1\r\n"));
    QCOMPARE(s->xmlText, QStringLiteral("<a>\r\n一</a>\r\n"));
    QCOMPARE(s->xmlPath, a.xmlPath);
    const auto start = recovery::readSnapshotStart(file, 3);
    QVERIFY(start);
    QCOMPARE(start->xmlText, QStringLiteral("<a>"));
}

// Appends pile up until a durable write finds them outweighing the live texts and writes the
// file afresh.
void TestSnapshotJournal::durableWriteCompacts()
{
    const QString file = m_data->filePath(QStringLiteral("j.dat"));
    recovery::Journal journal;
    const QString base(400'000, QLatin1Char('x'));
    qint64 largest = 0;
    for (int i = 0; i < 12; ++i) {
        QVERIFY(journal.write(file, raw(base + QString::number(i), QStringLiteral("s"), i), i % 3 == 2));
        largest = std::max(largest, fileSize(file));
    }
    QVERIFY2(largest < 4 * 400'000 + (1 << 20), qPrintable(QString::number(largest)));
    const auto s = Recovery::readSnapshot(file);
    QVERIFY(s);
    QCOMPARE(s->xmlText, base + QStringLiteral("11"));
    QCOMPARE(s->savedAt, 11);
}

// A file that is no longer what the journal wrote (replaced, or a new path) is written whole.
void TestSnapshotJournal::changedPathWritesAfresh()
{
    const QString file = m_data->filePath(QStringLiteral("j.dat"));
    const QString other = m_data->filePath(QStringLiteral("k.dat"));
    recovery::Journal journal;
    const recovery::RawSnapshot a = raw(QStringLiteral("<a/>"), QStringLiteral("s"), 1);
    QVERIFY(journal.write(file, a, true));
    QVERIFY(journal.write(other, a, true));
    QCOMPARE(Recovery::readSnapshot(other)->xmlText, QStringLiteral("<a/>"));
    // Someone else's bytes: not appended to.
    QVERIFY(Recovery::writeSnapshot(other, Recovery::Snapshot {5, {}, {}, QStringLiteral("old"), {}}));
    recovery::RawSnapshot b = a;
    b.savedAt = 6;
    b.xslText = RawPaneText {QStringLiteral("t"), {}, nullptr};
    QVERIFY(journal.write(other, b, false));
    const auto s = Recovery::readSnapshot(other);
    QVERIFY(s);
    QCOMPARE(s->savedAt, 6);
    QCOMPARE(s->xmlText, QStringLiteral("<a/>"));
    QCOMPARE(s->xslText, QStringLiteral("t"));
}

TOLVANE_GUI_TEST_MAIN(TestSnapshotJournal)

#include "test_snapshot_journal.moc"
