// What a large text must not cost twice: the first text of a fresh pane keeps no undo copy of
// itself, and the names of the XML pane are collected from a copy of their own.
#include "GuiTestSupport.h"
#include "core/transform/NameCollector.h"
#include "gui/panes/TextPane.h"

#include <QSignalSpy>
#include <QTest>

class TestPaneMemory : public QObject {
    Q_OBJECT

private slots:
    void firstTextOfAFreshPane_data();
    void firstTextOfAFreshPane();
    void namesComeFromTheTextAsItWas();
};

void TestPaneMemory::firstTextOfAFreshPane_data()
{
    QTest::addColumn<QString>("before");   // typed into the pane first ("" none)
    QTest::addColumn<bool>("emptied");      // ... and deleted again, leaving a history
    QTest::addColumn<bool>("utf8");         // set through setTextUtf8, else setText
    QTest::addColumn<bool>("undoable");
    QTest::addColumn<QString>("afterUndo");
    QTest::newRow("fresh pane") << QString() << false << false << false << QString();
    QTest::newRow("fresh pane, UTF-8") << QString() << false << true << false << QString();
    QTest::newRow("pane with text") << QStringLiteral("ab") << false << false << true
                                    << QStringLiteral("ab");
    QTest::newRow("pane with text, UTF-8") << QStringLiteral("ab") << false << true << true
                                           << QStringLiteral("ab");
    QTest::newRow("emptied pane keeps its history") << QStringLiteral("ab") << true << true << true
                                                    << QString();
}

void TestPaneMemory::firstTextOfAFreshPane()
{
    QFETCH(QString, before);
    QFETCH(bool, emptied);
    QFETCH(bool, utf8);
    QFETCH(bool, undoable);
    QFETCH(QString, afterUndo);
    TextPane pane;
    pane.show();
    QVERIFY(QTest::qWaitForWindowExposed(&pane));
    if (!before.isEmpty()) {
        QTest::keyClicks(&pane, before);
        if (emptied)
            for (int i = 0; i < before.size(); ++i)
                QTest::keyClick(&pane, Qt::Key_Backspace);
    }
    QSignalSpy changed(&pane, &TextPane::changed);
    const QString text = QStringLiteral("<r>\r\n日本語</r>");
    if (utf8)
        pane.setTextUtf8(text.toUtf8());
    else
        pane.setText(text);
    QCOMPARE(pane.text(), text);
    QCOMPARE(pane.selStart(), 0);
    QVERIFY(changed.count() >= 1);
    QCOMPARE(pane.isUndoAvailable(), undoable);
    QTest::keyClick(&pane, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(pane.text(), undoable ? afterUndo : text);
    if (undoable)
        return;
    // Typing afterwards is undone as always, back to the first text.
    pane.setSelStart(pane.length());
    QTest::keyClicks(&pane, QStringLiteral("x"));
    QCOMPARE(pane.text(), text + QStringLiteral("x"));
    QVERIFY(pane.isUndoAvailable());
    QTest::keyClick(&pane, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(pane.text(), text);
}

void TestPaneMemory::namesComeFromTheTextAsItWas()
{
    QByteArray text = "<root><item id=\"1\"/></root>";
    transform::NameCollector names;
    names.collectCopy(text, 7);
    QVERIFY(names.isCurrent(7));
    // The pane's buffer changes at once; the collection read its own copy.
    text.fill('x');
    names.wait();
    const auto found = names.names();
    QVERIFY(found);
    QCOMPARE(found->elements, QStringList({QStringLiteral("item"), QStringLiteral("root")}));
    QCOMPARE(found->attributes, QStringList({QStringLiteral("@id")}));
    // The same text again is not copied or collected again.
    names.collectCopy(QByteArrayView("<other/>"), 7);
    names.wait();
    QCOMPARE(names.names(), found);
}

TOLVANE_GUI_TEST_MAIN(TestPaneMemory)

#include "test_pane_memory.moc"
