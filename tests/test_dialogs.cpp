// The real dialog layer: message boxes as users know them (Ctrl+C copies, Japanese buttons,
// OK the default), and the input box.
#include "GuiTestSupport.h"
#include "gui/dialogs/QtDialogService.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <functional>

using namespace testsupport;

namespace {

// Runs `act` on the modal box that `open` brings up, once it is the active window.
template <typename Box>
void withModal(const std::function<void(Box*)>& act)
{
    // The timer is set before the box exists and fires inside the box's own event loop, which
    // blocks the test until the box closes. act is captured by value because withModal() has
    // returned by then. A failed check leaves only this lambda, not the test.
    QTimer::singleShot(0, [act] {
        Box* box = nullptr;
        QTRY_VERIFY((box = qobject_cast<Box*>(QApplication::activeModalWidget())) != nullptr);
        QTRY_COMPARE(QApplication::activeWindow(), static_cast<QWidget*>(box));
        act(box);
    });
}

}  // namespace

// Opens the real message and input boxes and answers them from within, since each call blocks
// until its box is closed. A test first hands its key presses to withModal(), then makes the
// blocking call, and afterwards checks the return value and what the lambda stored in local
// variables. Those variables can be captured by reference because the test function is still
// waiting while the lambda runs.
class TestDialogs : public QObject {
    Q_OBJECT

private slots:
    void clipboardLayout();
    void questionBoxCopiesAndDefaultsToOk();
    void escapeIsCancel();
    void informationWithOwnTitle();
    void inputBoxTakesJapaneseText();
    void inputBoxCancelGivesEmpty();
};

// Checks the text builder alone, without a box: rules of 27 dashes around title and message, then
// the captions, each followed by three spaces, the last one too.
void TestDialogs::clipboardLayout()
{
    const QString dashes(27, QLatin1Char('-'));
    QCOMPARE(messageBoxClipboardText(QStringLiteral("T"), QStringLiteral("a\nb"),
                                     {QStringLiteral("OK"), QStringLiteral("キャンセル")}),
             dashes + "\nT\n" + dashes + "\na\nb\n" + dashes + "\nOK   キャンセル   \n" + dashes
                 + "\n");
}

void TestDialogs::questionBoxCopiesAndDefaultsToOk()
{
    // No title is passed below, so the copied text also shows that the title falls back to the
    // application's name.
    QtDialogService real;
    QString copied;
    QStringList captions;
    withModal<QMessageBox>([&](QMessageBox* box) {
        for (QAbstractButton* b : box->buttons())
            captions << b->text();
        QCOMPARE(box->icon(), QMessageBox::Question);
        QVERIFY(box->textInteractionFlags() & Qt::TextSelectableByMouse);
        // The copy has to happen while the box is open, and the clipboard is read at once, before
        // Return closes it.
        QTest::keyClick(box, Qt::Key_C, Qt::ControlModifier);
        copied = QGuiApplication::clipboard()->text();
        // Return goes to the box without any button being chosen, so a true result means that OK
        // is the default.
        QTest::keyClick(box, Qt::Key_Return);
    });
    const bool ok = real.okCancel(nullptr, QStringLiteral("上書きします。よろしいですか？"));
    QVERIFY(ok);
    QVERIFY2(captions.contains(QStringLiteral("キャンセル")), qPrintable(captions.join(',')));
    QVERIFY(copied.startsWith(QString(27, QLatin1Char('-')) + QStringLiteral("\nTolvane\n")));
    QVERIFY(copied.contains(QStringLiteral("\n上書きします。よろしいですか？\n")));
    QVERIFY(copied.contains(QStringLiteral("OK   キャンセル   ")));
}

// Escape has to count as a refusal, so that closing a question in a hurry never confirms it.
void TestDialogs::escapeIsCancel()
{
    QtDialogService real;
    withModal<QMessageBox>([](QMessageBox* box) { QTest::keyClick(box, Qt::Key_Escape); });
    QVERIFY(!real.okCancel(nullptr, QStringLiteral("q")));
}

// The third argument replaces the default title, and warning() brings its own icon. Both are read
// before Return, as the box is gone after the call.
void TestDialogs::informationWithOwnTitle()
{
    QtDialogService real;
    QString title;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    withModal<QMessageBox>([&](QMessageBox* box) {
        title = box->windowTitle();
        icon = box->icon();
        QTest::keyClick(box, Qt::Key_Return);
    });
    real.warning(nullptr, QStringLiteral("x"), QStringLiteral("ShowFileDialog"));
    QCOMPARE(title, QStringLiteral("ShowFileDialog"));
    QCOMPARE(icon, QMessageBox::Warning);
}

void TestDialogs::inputBoxTakesJapaneseText()
{
    QtDialogService real;
    QString preset;
    withModal<QInputDialog>([&](QInputDialog* dlg) {
        auto* edit = dlg->findChild<QLineEdit*>();
        QVERIFY(edit);
        preset = edit->text();
        // With the preset selected, the typed text replaces it instead of being added to it.
        edit->selectAll();
        typeText(edit, QStringLiteral("/tmp/辞書.xml"));
        QTest::keyClick(edit, Qt::Key_Return);
    });
    const QString got = real.inputBox(nullptr, QStringLiteral("場所"), QString(),
                                      QStringLiteral("/opt/xsldic.xml"));
    QCOMPARE(preset, QStringLiteral("/opt/xsldic.xml"));
    QCOMPARE(got, QStringLiteral("/tmp/辞書.xml"));
}

// The preset must not come back on cancel. A null and an empty QString compare equal, so callers
// can rely on emptiness only.
void TestDialogs::inputBoxCancelGivesEmpty()
{
    QtDialogService real;
    withModal<QInputDialog>([](QInputDialog* dlg) { QTest::keyClick(dlg, Qt::Key_Escape); });
    QCOMPARE(real.inputBox(nullptr, QStringLiteral("p"), QString(), QStringLiteral("x")),
             QString());
}

TOLVANE_GUI_TEST_MAIN(TestDialogs)

#include "test_dialogs.moc"
