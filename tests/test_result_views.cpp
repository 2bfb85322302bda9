// The result window's two views give the same text for the same output: the long-line view's
// text() reads as the text pane's, a line break as CR LF and nothing more.
#include "GuiTestSupport.h"
#include "gui/panes/TextPane.h"
#include "gui/result/LongLineView.h"

#include <QTest>

class TestResultViews : public QObject {
    Q_OBJECT

private slots:
    void longLineTextReadsAsThePane_data();
    void longLineTextReadsAsThePane();
};

void TestResultViews::longLineTextReadsAsThePane_data()
{
    QTest::addColumn<QByteArray>("output");
    QTest::addColumn<QString>("expected");
    const QByteArray line(150'000, 'x');
    QTest::newRow("LF") << QByteArray("a\nb") << QStringLiteral("a\r\nb");
    QTest::newRow("CR LF") << QByteArray("a\r\nb") << QStringLiteral("a\r\nb");
    QTest::newRow("lone CR") << QByteArray("a\rb") << QStringLiteral("a\r\nb");
    QTest::newRow("breaks at both ends") << QByteArray("\n\na\n") << QStringLiteral("\r\n\r\na\r\n");
    QTest::newRow("Japanese around a break")
        << QByteArray("日本\n語") << QStringLiteral("日本\r\n語");
    QTest::newRow("long line, then short ones")
        << line + "\n<a/>\n" << QString::fromLatin1(line) + QStringLiteral("\r\n<a/>\r\n");
    // Past the part shown while the rest is indexed, with a break across its end.
    QByteArray across(64 * 1024 - 1, 'y');
    across += "\r\n" + line;
    QTest::newRow("break across the first part")
        << across << QString(64 * 1024 - 1, QLatin1Char('y')) + QStringLiteral("\r\n")
                         + QString::fromLatin1(line);
}

void TestResultViews::longLineTextReadsAsThePane()
{
    QFETCH(QByteArray, output);
    QFETCH(QString, expected);
    LongLineView view;
    view.setUtf8(output, QString());
    TextPane pane;
    pane.setUtf8WithoutUndo(output);
    QCOMPARE(view.text().size(), expected.size());
    QCOMPARE(view.text(), expected);
    QCOMPARE(pane.text(), expected);
    QCOMPARE(view.utf8(), output);
}

TOLVANE_GUI_TEST_MAIN(TestResultViews)

#include "test_result_views.moc"
