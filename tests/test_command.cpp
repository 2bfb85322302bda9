// Ctrl+G and the live run are one command with two policies: the same request from the
// window, the same rows in the messages panel and the same marks; only Ctrl+G asks in a box
// and moves the caret.
#include "MainWindowTest.h"
#include "ScriptedDialogs.h"
#include "core/transform/ApplyStylesheet.h"
#include "core/transform/RunResult.h"
#include "core/ui/Settings.h"
#include "frmMainTestAccess.h"
#include "gui/main/LiveRun.h"
#include "gui/main/MessagePanel.h"
#include "gui/main/TransformCommand.h"
#include "gui/main/frmMain.h"
#include "gui/panes/TextPane.h"

#include <QSignalSpy>
#include <QTest>

namespace {

QStringList panelTexts(const MessageModel* model)
{
    QStringList out;
    for (int i = 0; i < model->rowCount(); ++i)
        if (const MessageRow* r = model->message(i))
            out << QStringLiteral("%1 %2:%3 %4").arg(targetCaption(*r)).arg(r->line).arg(r->column).arg(r->text);
    return out;
}

}  // namespace

class TestCommand : public MainWindowTest {
    Q_OBJECT

private slots:
    void init()
    {
        appSettings().remove(QStringLiteral("live"));
        openMainWindow();
    }
    void cleanup()
    {
        if (m_w)
            m_w->liveRun().setEnabled(false);
        closeMainWindow();
        appSettings().remove(QStringLiteral("live"));
    }

    void requestIsTheWindowsState();
    void bothPoliciesShowTheSameRows_data();
    void bothPoliciesShowTheSameRows();
};

void TestCommand::requestIsTheWindowsState()
{
    controls(*m_w).txtXML->setText(QStringLiteral("<a>\r\n</a>"));
    controls(*m_w).txtXSL->setText(QStringLiteral("<s/>"));
    m_w->mstrXSLPath = QStringLiteral("/somewhere/s.xsl");
    const transform::RunRequest r = m_w->transformCommand().request();
    QCOMPARE(r.xmlUtf8, QByteArray("<a>\n</a>"));
    QCOMPARE(r.xslUtf8, QByteArray("<s/>"));
    QCOMPARE(r.xslPath, QStringLiteral("/somewhere/s.xsl"));
    QCOMPARE(r.xmlGeneration, m_w->xmlGeneration());
    QCOMPARE(r.form, transform::OutputForm::Utf8);
    QCOMPARE(r.record, transform::Record::Nothing);
    m_w->mstrXSLPath.clear();
}

void TestCommand::bothPoliciesShowTheSameRows_data()
{
    QTest::addColumn<QString>("xml");
    QTest::addColumn<QString>("xsl");
    QTest::addColumn<bool>("parse");  // the failure is a parse error of the XML text

    QTest::newRow("XML text does not parse")
        << QStringLiteral("<a>\r\n<b></c></a>")
        << QStringLiteral("<xsl:stylesheet version=\"1.0\" "
                          "xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\"/>")
        << true;
    QTest::newRow("runtime error")
        << QStringLiteral("<a/>")
        << QStringLiteral("<xsl:stylesheet version=\"1.0\" "
                          "xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">\r\n"
                          "<xsl:template match=\"/\"><xsl:value-of select=\"$nope\"/>"
                          "</xsl:template></xsl:stylesheet>")
        << false;
}

void TestCommand::bothPoliciesShowTheSameRows()
{
    QFETCH(QString, xml);
    QFETCH(QString, xsl);
    QFETCH(bool, parse);
    controls(*m_w).txtXML->setText(xml);
    controls(*m_w).txtXSL->setText(xsl);
    const transform::RunResult expected =
        transform::applyStylesheet(xml.toUtf8(), xsl.toUtf8());

    // Ctrl+G: the box says what failureText says; a parse error takes the caret to its place.
    m_dialogs->expectInformation();
    m_w->mnuTranslate_Click();
    QCOMPARE(m_dialogs->calls.size(), size_t(1));
    QCOMPARE(m_dialogs->calls[0].text, transform::failureText(expected));
    const QStringList shown = panelTexts(controls(*m_w).dockMessages->model());
    QVERIFY(!shown.isEmpty());
    QCOMPARE(controls(*m_w).txtXML->selStart() > 0, parse);

    // The live run on the same texts: the same rows, no box, the caret where it was.
    controls(*m_w).txtXML->setSelStart(0);
    controls(*m_w).dockMessages->setMessages({});
    QSignalSpy finished(&m_w->liveRun(), &LiveRun::finished);
    m_w->liveRun().setEnabled(true);
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 10000);
    QCOMPARE(panelTexts(controls(*m_w).dockMessages->model()), shown);
    QCOMPARE(m_dialogs->calls.size(), size_t(1));
    QCOMPARE(controls(*m_w).txtXML->selStart(), 0);
}

QTEST_MAIN(TestCommand)
#include "test_command.moc"
