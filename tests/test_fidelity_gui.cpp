// The window's side of the engine's documents: a chunking stylesheet's files in a folder of the
// run, listed by the result window, opened there and saved beside the result; an opened
// document's entity files beside it.
#include "FileTestSupport.h"
#include "MainWindowTest.h"
#include "frmMainTestAccess.h"

#include "core/transform/RunFolder.h"
#include "gui/panes/TextPane.h"
#include "gui/result/WrittenFiles.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QMenu>

using testsupport::readBytes;
using testsupport::writeBytes;

namespace {

const QString kChunks = QStringLiteral(
    "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\" "
    "xmlns:exsl=\"http://exslt.org/common\" extension-element-prefixes=\"exsl\">"
    "<xsl:output method=\"html\"/>"
    "<xsl:template match=\"/\"><html><body><a href=\"%1\">first</a></body></html>"
    "<exsl:document href=\"%1\" method=\"html\"><html><body>chunk one</body></html></exsl:document>"
    "<exsl:document href=\"sub/two.html\" method=\"html\"><html><body>chunk two</body></html>"
    "</exsl:document></xsl:template></xsl:stylesheet>");

}  // namespace

class TestFidelityGui : public MainWindowTest {
    Q_OBJECT

private slots:
    void init() { openMainWindow(); }
    void cleanup() { closeMainWindow(); }
    void chunksAreListedOpenedAndSaved();
    void aChunkLeavingTheFolderFailsTheRun();
    void openedDocumentKeepsItsEntitiesAndTransformsWithThem();
};

void TestFidelityGui::chunksAreListedOpenedAndSaved()
{
    controls(*m_w).txtXML->setText(QStringLiteral("<r/>"));
    controls(*m_w).txtXSL->setText(kChunks.arg(QStringLiteral("one.html")));
    m_w->mnuTranslate_Click();
    frmDebug* result = m_w->existingResultWindow();
    QVERIFY(result);
    WrittenFiles* written = result->writtenFiles;
    QCOMPARE(written->files().join(u','), QStringLiteral("one.html,sub/two.html"));
    const QString folder = written->run()->path();
    QVERIFY(QFileInfo(folder + QStringLiteral("/sub/two.html")).isFile());
    // The chunks link to each other where the run wrote them.
    QCOMPARE(result->baseFolder(), folder);

    // The menu lists them; each opens in the window.
    QVERIFY(written->menu->menuAction()->isVisible());
    QAction* two = nullptr;
    for (QAction* a : written->menu->actions())
        if (a->text() == QDir::toNativeSeparators(QStringLiteral("sub/two.html")))
            two = a;
    QVERIFY(two);
    two->trigger();
    QVERIFY2(result->resultText().contains(QLatin1String("chunk two")), qPrintable(result->resultText()));
    written->menu->actions().first()->trigger();  // the run's own output again
    QVERIFY(result->resultText().contains(QLatin1String("first")));

    // Saving the result offers to save them too, keeping their relative paths.
    QTemporaryDir target;
    const QString saved = target.filePath(QStringLiteral("index.html"));
    m_dialogs->answerFile(saved);
    m_dialogs->answerOkCancel(true);
    result->mnuSave_Click();
    QVERIFY(QFileInfo(saved).isFile());
    QVERIFY(readBytes(target.filePath(QStringLiteral("sub/two.html"))).contains("chunk two"));
    QVERIFY(readBytes(target.filePath(QStringLiteral("one.html"))).contains("chunk one"));

    // The next run's folder replaces this one, which goes.
    controls(*m_w).txtXSL->setText(kChunks.arg(QStringLiteral("again.html")));
    m_w->mnuTranslate_Click();
    QCOMPARE(written->files(), (QStringList {"again.html", "sub/two.html"}));
    QVERIFY(!QFileInfo::exists(folder));
    const QString second = written->run()->path();

    // A run that writes nothing lists nothing.
    controls(*m_w).txtXSL->setText(QStringLiteral(
        "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
        "<xsl:template match=\"/\"><o/></xsl:template></xsl:stylesheet>"));
    m_w->mnuTranslate_Click();
    QVERIFY(written->files().isEmpty());
    QVERIFY(!written->menu->menuAction()->isVisible());
    QVERIFY(!QFileInfo::exists(second));
}

void TestFidelityGui::aChunkLeavingTheFolderFailsTheRun()
{
    controls(*m_w).txtXML->setText(QStringLiteral("<r/>"));
    controls(*m_w).txtXSL->setText(kChunks.arg(QStringLiteral("../escaped.html")));
    m_dialogs->expectInformation();
    m_w->mnuTranslate_Click();
    QVERIFY(!m_w->existingResultWindow());
    const QString text = m_dialogs->calls.back().text;
    QVERIFY2(text.contains(QLatin1String("only into the output folder")), qPrintable(text));
    QVERIFY(!QFileInfo::exists(QDir::tempPath() + QStringLiteral("/escaped.html")));
}

void TestFidelityGui::openedDocumentKeepsItsEntitiesAndTransformsWithThem()
{
    QTemporaryDir docs;
    QVERIFY(writeBytes(docs.filePath(QStringLiteral("chapter.xml")), "<c>from the chapter</c>"));
    const QString main = docs.filePath(QStringLiteral("book.xml"));
    QVERIFY(writeBytes(main, "<!DOCTYPE book [<!ENTITY ch SYSTEM \"chapter.xml\">]>\n"
                             "<book>&ch;</book>\n"));
    m_w->openFiles({main});
    // The pane holds the text as written...
    QVERIFY(controls(*m_w).txtXML->text().contains(QLatin1String("&ch;")));
    // ...and Ctrl+G reads the entity from beside the file.
    controls(*m_w).txtXSL->setText(QStringLiteral(
        "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
        "<xsl:output method=\"text\"/><xsl:template match=\"/\"><xsl:value-of select=\"book/c\"/>"
        "</xsl:template></xsl:stylesheet>"));
    m_w->mnuTranslate_Click();
    QVERIFY(m_w->existingResultWindow());
    QCOMPARE(m_w->existingResultWindow()->resultText(), QStringLiteral("from the chapter"));
}

TOLVANE_GUI_TEST_MAIN(TestFidelityGui)
#include "test_fidelity_gui.moc"
