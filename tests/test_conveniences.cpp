// Recent files, dropped files, 整形, the title, F6 and what the window remembers between starts.
#include "MainWindowTest.h"
#include "frmMainTestAccess.h"

#include "gui/main/Conveniences.h"
#include "gui/panes/TextPane.h"

#include <QMenuBar>
#include <QMimeData>
#include <QSettings>
#include <QUrl>

using Kind = WindowConveniences::Kind;

// Each test starts with empty settings, an empty folder and a new window. Tests that look at what
// is remembered close the window and open another one within the same test.
class TestConveniences : public MainWindowTest {
    Q_OBJECT

private slots:
    void init()
    {
        // Has to come before the window opens, because the window reads its remembered size,
        // split, font and recent files when it starts.
        QSettings(QStringLiteral("Tolvane"), QStringLiteral("Tolvane")).clear();
        m_files = std::make_unique<QTemporaryDir>();
        openMainWindow();
    }
    void cleanup()
    {
        closeMainWindow();
        // Cleared last, so that whatever is written while the window closes goes too.
        QSettings(QStringLiteral("Tolvane"), QStringLiteral("Tolvane")).clear();
    }

    void firstStartIsAsBefore();
    void settingsRoundTrip();
    void drop_data();
    void drop();
    void prettyPrintKeepsMarkupAndIsOneUndoStep();
    void prettyPrintRefusesBrokenText();
    void recentFilesAndMissingOnes();
    void titleNamesFilesAndMarksChanges();
    void f6CyclesFocus();

private:
    // Gives back the full path of the file. The folder belongs to the running test and goes away
    // when the next one replaces it.
    QString write(const QString& name, const QByteArray& bytes)
    {
        return testsupport::writeFile(*m_files, name, bytes);
    }
    // Closes the window the normal way, so that it writes what it remembers, and starts anew.
    void restart()
    {
        // Both flags are cleared first, so that close() goes through as it would with unchanged
        // panes.
        m_w->mblnXMLChanged = m_w->mblnXSLChanged = false;
        QVERIFY(m_w->close());
        closeMainWindow();
        openMainWindow(true);
    }
    // Plays a drag to the middle of the target, first entering and then dropping. A failed QVERIFY
    // in here returns from this helper only; the test is marked as failed but runs on.
    void dropOn(QWidget* target, const QStringList& paths)
    {
        // The events keep only a pointer to this object. sendEvent returns after the event is
        // handled, so a local one lives long enough.
        QMimeData mime;
        QList<QUrl> urls;
        for (const QString& p : paths)
            urls << QUrl::fromLocalFile(p);
        mime.setUrls(urls);
        const QPointF at(target->width() / 2.0, target->height() / 2.0);
        QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &enter);
        // Qt gives a drop only to a widget that accepted the drag when it entered, so a refusal
        // here would mean no drop at all for a user.
        QVERIFY(enter.isAccepted());
        QDropEvent drop(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &drop);
        QVERIFY(drop.isAccepted());
    }
    std::unique_ptr<QTemporaryDir> m_files;
};

// With no settings stored, the window must come up with its built-in values: a bare title, the
// default split, 9 points and no recent files.
void TestConveniences::firstStartIsAsBefore()
{
    QCOMPARE(m_w->windowTitle(), QStringLiteral("Tolvane"));
    QCOMPARE(m_w->splitPosition(), 3180.0);
    QCOMPARE(controls(*m_w).txtXML->font().pointSize(), 9);
    QVERIFY(m_w->conveniences().recentFiles(Kind::Xml).isEmpty());
    QVERIFY(m_w->conveniences().recentFiles(Kind::Xsl).isEmpty());
}

void TestConveniences::settingsRoundTrip()
{
    m_w->resize(900, 640);
    m_w->SizeControls(4000);
    m_w->conveniences().setFontSize(12);
    const QString xml = write(QStringLiteral("a.xml"), "<a/>");
    m_w->openFiles({xml});
    // The size is read back, not taken as 900 by 640, because the window may have been given
    // another one. What counts is that the next start has the same.
    const QSize size = m_w->size();
    restart();
    QCOMPARE(m_w->size(), size);
    QCOMPARE(m_w->splitPosition(), 4000.0);
    QCOMPARE(controls(*m_w).txtXML->font().pointSize(), 12);
    QCOMPARE(controls(*m_w).txtXSL->font().pointSize(), 12);
    // What is drawn: the highlighting's styles carry the size too.
    QCOMPARE(controls(*m_w).txtXSL->SendScintilla(QsciScintillaBase::SCI_STYLEGETSIZE, 0), 12L);
    QCOMPARE(m_w->conveniences().recentFiles(Kind::Xml), QStringList {xml});
    QSettings s(QStringLiteral("Tolvane"), QStringLiteral("Tolvane"));
    QCOMPARE(s.value(QStringLiteral("files/lastFileUsed")).toString(), xml);
    // These keys are what earlier starts have stored. Renaming one would make the window forget
    // that value. recent/xsl has to be there although no stylesheet was opened.
    for (const char* key : {"window/geometry", "window/state", "window/splitter", "panes/fontSize",
                            "recent/xml", "recent/xsl"})
        QVERIFY2(s.contains(QLatin1String(key)), key);
    // The clamps still hold for a remembered split beyond the window.
    s.setValue(QStringLiteral("window/splitter"), 1e6);
    m_w->mblnXMLChanged = false;
    closeMainWindow();
    openMainWindow(true);
    // However large the stored value, the split stays at least 500 twips inside the window's outer
    // width. The small addition allows for rounding in the floating-point conversion.
    QVERIFY(m_w->splitPosition() <= m_w->outerWidthTwips() - 500 + 1e-6);
}

// The file's extension decides which pane it goes to, not the place of the drop or the order of
// the names. A stylesheet dropped on the XML pane still ends up in the XSL pane.
void TestConveniences::drop_data()
{
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<bool>("onPane");
    QTest::addColumn<QString>("xmlPane");
    QTest::addColumn<QString>("xslPane");
    QTest::newRow("one XML on the window") << QStringList {"d.xml"} << false << "<d/>" << "";
    QTest::newRow("one stylesheet on the XML pane") << QStringList {"s.xslt"} << true << ""
                                                    << "<s/>";
    QTest::newRow("two files") << QStringList {"s.xsl", "d.xml"} << true << "<d/>"
                               << "<s/>";
}

void TestConveniences::drop()
{
    QFETCH(QStringList, names);
    QFETCH(bool, onPane);
    QFETCH(QString, xmlPane);
    QFETCH(QString, xslPane);
    QStringList paths;
    for (const QString& n : names)
        paths << write(n, n.endsWith(QLatin1String(".xml")) ? "<d/>" : "<s/>");
    // A pane is a scroll area, whose viewport is the widget that receives drops, so the events go
    // there and not to the pane itself.
    dropOn(onPane ? controls(*m_w).txtXML->viewport() : static_cast<QWidget*>(m_w.get()), paths);
    QCOMPARE(controls(*m_w).txtXML->text().trimmed(), xmlPane);
    QCOMPARE(controls(*m_w).txtXSL->text().trimmed(), xslPane);
    // Loading by drop is not an edit, so neither pane may count as changed.
    QVERIFY(!m_w->mblnXMLChanged && !m_w->mblnXSLChanged);
}

void TestConveniences::prettyPrintKeepsMarkupAndIsOneUndoStep()
{
    // After the declaration everything is on one line and holds what a parser would normally
    // resolve or lose: an entity reference, a CDATA section, the DOCTYPE, a comment and blanks
    // protected by xml:space.
    const QString before = QStringLiteral(
        "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>\r\n<!DOCTYPE r [<!ENTITY e \"x\">]>"
        "<r><!-- c --><a><b>t &e; <![CDATA[<x> & ]]></b></a>  <p xml:space=\"preserve\"> <q/> </p></r>");
    controls(*m_w).txtXML->setText(before);
    controls(*m_w).txtXML->setFocus();
    QTest::keyClick(controls(*m_w).txtXML, Qt::Key_F, Qt::ControlModifier | Qt::ShiftModifier);
    const QString after = controls(*m_w).txtXML->text();
    QVERIFY2(after.startsWith(QLatin1String("<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>\r\n")),
             qPrintable(after));
    // Elements move in by two spaces a level, so a gets two and b four. The text inside b stays on
    // its line as it was, and p keeps its blanks because of xml:space.
    for (const char* kept : {"<!ENTITY e \"x\">", "<!-- c -->", "\r\n  <a>\r\n    <b>t &e; <![CDATA[<x> & ]]></b>\r\n  </a>",
                             "<p xml:space=\"preserve\"> <q/> </p>"})
        QVERIFY2(after.contains(QLatin1String(kept)), kept);
    QTest::keyClick(controls(*m_w).txtXML, Qt::Key_Z, Qt::ControlModifier);
    // One Ctrl+Z has to bring back the whole text, so the formatting must replace it as a single
    // edit.
    QCOMPARE(controls(*m_w).txtXML->text(), before);
}

void TestConveniences::prettyPrintRefusesBrokenText()
{
    controls(*m_w).txtXSL->setText(QStringLiteral("<a>\r\n<b></a>"));
    // The message box has to be announced before the call that shows it.
    m_dialogs->expectInformation();
    m_w->conveniences().prettyPrint(controls(*m_w).txtXSL);
    // Text that does not parse is left exactly as it was.
    QCOMPARE(controls(*m_w).txtXSL->text(), QStringLiteral("<a>\r\n<b></a>"));
    // The message names the XSL because that pane was passed in, and it ends with the character
    // position of the error.
    QVERIFY(m_dialogs->calls.back().text.startsWith(QStringLiteral("XSLが読み込めません。\r\n")));
    QVERIFY(m_dialogs->calls.back().text.endsWith(QStringLiteral("文字目")));
}

void TestConveniences::recentFilesAndMissingOnes()
{
    QStringList opened;
    // Prepending turns the order round: opened[0] is f11.xml and opened[11] is f0.xml.
    for (int i = 0; i < 12; ++i)
        opened.prepend(write(QStringLiteral("f%1.xml").arg(i), "<f/>"));
    // Goes from the back, so f0.xml is opened first and f11.xml last. The list then has the order
    // in which the recent files are expected, newest first.
    for (qsizetype i = opened.size() - 1; i >= 0; --i)
        m_w->openFiles({opened[i]});
    const QString xsl = write(QStringLiteral("s.xsl"), "<s/>");
    m_w->openFiles({xsl, opened[5]});
    WindowConveniences& c = m_w->conveniences();
    // Newest first, ten per kind, a file opened again moves to the top.
    QStringList expected = opened.mid(0, 10);
    // Position 5 is f6.xml, which was opened again. The result is f6, f11, f10, f9, f8, f7, f5 and
    // on to f2; f1 and f0 have dropped out.
    expected.move(5, 0);
    QCOMPARE(c.recentFiles(Kind::Xml), expected);
    QCOMPARE(c.recentFiles(Kind::Xsl), QStringList {xsl});

    // The menu is filled when it is about to show. It is never really shown here, so the signal is
    // sent by hand.
    emit c.mnuRecent->aboutToShow();
    QStringList entries;
    for (QAction* a : c.mnuRecent->actions())
        if (!a->isSeparator())
            entries << a->text();
    // Ten XML files and one stylesheet, with separators left out.
    QCOMPARE(entries.size(), 11);

    QFile::remove(xsl);
    m_dialogs->expectInformation();
    c.openRecent(Kind::Xsl, xsl);
    // A file that is gone is reported with its path in the platform's own spelling, and its entry
    // is taken off the list.
    QVERIFY(m_dialogs->calls.back().text.contains(QDir::toNativeSeparators(xsl)));
    QVERIFY(c.recentFiles(Kind::Xsl).isEmpty());

    // opened[9] is f2.xml, the last of the ten entries. Opening it from the list moves it to the
    // top, as opening it in any other way does.
    c.openRecent(Kind::Xml, opened[9]);
    QCOMPARE(m_w->mstrXMLPath, opened[9]);
    QCOMPARE(c.recentFiles(Kind::Xml).first(), opened[9]);
}

void TestConveniences::titleNamesFilesAndMarksChanges()
{
    QCOMPARE(m_w->windowTitle(), QStringLiteral("Tolvane"));
    controls(*m_w).txtXSL->setFocus();
    QTest::keyClicks(controls(*m_w).txtXSL, QStringLiteral("x"));
    // A pane without a file appears in the title only once it has changes, under the name XSL and
    // with a star.
    QCOMPARE(m_w->windowTitle(), QStringLiteral("XSL* - Tolvane"));
    m_w->openFiles({write(QStringLiteral("doc.xml"), "<d/>")});
    QCOMPARE(m_w->windowTitle(), QStringLiteral("doc.xml / XSL* - Tolvane"));
    controls(*m_w).txtXML->setFocus();
    QTest::keyClicks(controls(*m_w).txtXML, QStringLiteral(" "));
    QCOMPARE(m_w->windowTitle(), QStringLiteral("doc.xml* / XSL* - Tolvane"));
}

void TestConveniences::f6CyclesFocus()
{
    controls(*m_w).txtXML->setText(QStringLiteral("<r/>"));
    // A complete stylesheet, so that the transformation further down succeeds and brings up the
    // result window.
    controls(*m_w).txtXSL->setText(QStringLiteral(
        "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\"/>"));
    controls(*m_w).txtXML->setFocus();
    // Focus arrives with the window's activation, which takes a turn of the event loop, so each
    // check waits for it.
    QTRY_COMPARE(QApplication::focusWidget(), controls(*m_w).txtXML);
    // Without a result window the two panes take turns.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F6);
    QTRY_COMPARE(QApplication::focusWidget(), controls(*m_w).txtXSL);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F6);
    QTRY_COMPARE(QApplication::focusWidget(), controls(*m_w).txtXML);
    // Shift+F6 goes the other way round, which with two panes leads to the same place as F6.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F6, Qt::ShiftModifier);
    QTRY_COMPARE(QApplication::focusWidget(), controls(*m_w).txtXSL);

    m_w->mnuTranslate_Click();
    frmDebug* result = m_w->existingResultWindow();
    QVERIFY(result);
    // The result window may have become the active one when it opened, and the round has to start
    // from the stylesheet pane.
    m_w->activateWindow();
    controls(*m_w).txtXSL->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), controls(*m_w).txtXSL);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F6);
    QTRY_COMPARE(QApplication::focusWidget(), result->txtResult);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F6);
    QTRY_COMPARE(QApplication::focusWidget(), controls(*m_w).txtXML);
    // The order is now XML, XSL, result. Going backwards from the XML pane wraps round to the
    // result.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F6, Qt::ShiftModifier);
    QTRY_COMPARE(QApplication::focusWidget(), result->txtResult);
}

TOLVANE_GUI_TEST_MAIN(TestConveniences)
#include "test_conveniences.moc"
