// The program's windows and processes seen from outside: when it ends, what ends it, what the
// programs it starts inherit, and what the user sees when one of them cannot start.
#include "MainWindowTest.h"
#include "core/recovery/DiscardedTexts.h"
#include "core/recovery/Recovery.h"
#include "core/text/LongLineText.h"
#include "core/ui/MessageList.h"
#include "frmMainTestAccess.h"
#include "gui/dialogs/QtDialogService.h"
#include "gui/main/MessagePanel.h"
#include "gui/main/ParameterDock.h"
#include "gui/main/QuitRule.h"
#include "gui/panes/EditorFeatures.h"
#include "gui/panes/FindBar.h"
#include "gui/panes/TextPane.h"
#include "gui/result/LongLineView.h"
#include "gui/result/frmDebug.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QProcess>
#include <QScreen>
#include <QScrollBar>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cerrno>
#include <csignal>
#include <sys/resource.h>

namespace {

QStringList entries(const QString& folder, const QString& pattern)
{
    return QDir(folder).entryList({pattern}, QDir::Files | QDir::Hidden);
}

// The signal numbers set in one of /proc/<pid>/status's hexadecimal masks.
bool maskHas(const QByteArray& status, const QByteArray& field, int signal)
{
    for (const QByteArray& line : status.split('\n'))
        if (line.startsWith(field + ':'))
            return (line.mid(field.size() + 1).trimmed().toULongLong(nullptr, 16)
                    >> (signal - 1)) & 1;
    return false;
}

QString writeScript(const QTemporaryDir& dir, const QString& name, const QByteArray& body)
{
    const QString path = dir.filePath(name);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return QString();
    f.write("#!/bin/sh\n" + body);
    f.close();
    f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

}  // namespace

class TestWindow : public MainWindowTest {
    Q_OBJECT

private slots:
    void initTestCase();
    void init() { openMainWindow(); }
    void cleanup();

    void lastWindowEndsTheProgram_data();
    void lastWindowEndsTheProgram();
    void signalDuringStartupQuestion_data();
    void signalDuringStartupQuestion();
    void fileSizeLimitNeverKills();
    void browser_data();
    void browser();
    void fullDiscardedListLosesNothing();
    void findBarKeepsItsKeys();
    void longLineFindBarKeepsItsKeys();
    void findBarNeverCoversTheMatch_data();
    void findBarNeverCoversTheMatch();
    void statusLineFollowsThePane_data();
    void statusLineFollowsThePane();
    void panesAndFieldsHaveNames();
    void longLineViewIsRead();
    void typingIsTold_data();
    void typingIsTold();
    void menusFromTheKeyboard_data();
    void menusFromTheKeyboard();
    void snapshotFailureIsSaid();
    void parameterDockAsExpected();
    void parametersOfTheImportTree();
    void failureBoxFitsTheScreen_data();
    void failureBoxFitsTheScreen();

private:
    void closeBy(const QString& how, bool answer, bool asks);

    int m_quits = 0;
    QByteArray m_path;
};

void TestWindow::initTestCase()
{
    // As the program's first line does.
    std::signal(SIGXFSZ, SIG_IGN);
    quitrule::setQuitAction([this] { ++m_quits; });
    m_path = qgetenv("PATH");
}

void TestWindow::cleanup()
{
    qputenv("PATH", m_path);
    closeMainWindow();
    QCoreApplication::processEvents();
    m_quits = 0;
}

void TestWindow::lastWindowEndsTheProgram_data()
{
    QTest::addColumn<bool>("resultOpen");
    QTest::addColumn<bool>("changed");
    QTest::addColumn<bool>("answer");
    QTest::addColumn<QString>("how");
    for (const char* how : {"終了", "close button", "session end"})
        for (bool resultOpen : {false, true})
            for (bool changed : {false, true})
                for (bool answer : changed ? QList<bool> {true, false} : QList<bool> {true})
                    QTest::addRow("%s, result %s, %s%s", how, resultOpen ? "open" : "closed",
                                  changed ? "changed" : "unchanged",
                                  changed ? (answer ? ", OK" : ", Cancel") : "")
                        << resultOpen << changed << answer << QString::fromUtf8(how);
}

void TestWindow::closeBy(const QString& how, bool answer, bool asks)
{
    if (asks)
        m_dialogs->answerOkCancel(answer);
    if (how == QLatin1String("終了")) {
        controls(*m_w).mnuFormClose->trigger();
    } else if (how == QLatin1String("close button")) {
        m_w->close();
    } else {
        // What the session manager's commit-data request runs; when it may proceed, the
        // session's end closes the windows without asking again.
        if (m_w->commitSessionData(true))
            m_w->close();
    }
}

// The main window closes or stays as its question says; an open result window stays open; the
// program ends exactly when no window of it is visible any more, and only then.
void TestWindow::lastWindowEndsTheProgram()
{
    QFETCH(bool, resultOpen);
    QFETCH(bool, changed);
    QFETCH(bool, answer);
    QFETCH(QString, how);
    m_w->recovery().setDelays(3'600'000, 3'600'000);
    QPointer<frmDebug> result;
    if (resultOpen) {
        result = m_w->resultWindow();
        result->showWindow();
        result->showOutput(QStringLiteral("<r/>"));
        QVERIFY(QTest::qWaitForWindowExposed(result));
    }
    if (changed)
        controls(*m_w).txtXSL->setText(QStringLiteral("<変更/>"));
    closeBy(how, answer, changed);
    QCoreApplication::processEvents();
    const bool mainCloses = !changed || answer;
    QCOMPARE(m_w->isVisible(), !mainCloses);
    QCOMPARE(!result.isNull() && result->isVisible(), resultOpen);
    QCOMPARE(m_quits, mainCloses && !resultOpen ? 1 : 0);
    QCOMPARE(quitrule::anyWindowVisible(), !mainCloses || resultOpen);
    if (!resultOpen)
        return;
    // Whichever way the result window goes now, the program goes with it when it was the last.
    result->close();
    QCoreApplication::processEvents();
    QCOMPARE(m_quits, mainCloses ? 1 : 0);
    QCOMPARE(m_w->isVisible(), !mainCloses);
}

void TestWindow::signalDuringStartupQuestion_data()
{
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGTERM") << SIGTERM;
    QTest::newRow("SIGHUP") << SIGHUP;
    QTest::newRow("SIGINT") << SIGINT;
}

// The start-up recovery question is waiting for an answer when the signal comes: the program
// ends at once with 128 + signal, and what it asked about is still there for the next start.
void TestWindow::signalDuringStartupQuestion()
{
    QFETCH(int, signal);
    QTemporaryDir home;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    const QString folder = home.path() + QStringLiteral("/.qttest/share/Tolvane/recovery");
    auto run = [&](const QString& mode, QProcess& p) {
        env.insert(QStringLiteral("RECOVERY_CHILD"), mode);
        p.setProcessEnvironment(env);
        p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p.start(QStringLiteral(RECOVERY_CHILD), {});
        return p.waitForStarted();
    };
    auto waitFor = [](QProcess& p, const QByteArray& line) {
        QByteArray out;
        while (!out.contains(line + '\n'))
            if (!p.waitForReadyRead(30000))
                return false;
            else
                out += p.readAllStandardOutput();
        return true;
    };

    // An instance that dies holding unsaved texts leaves them behind.
    QProcess died;
    env.insert(QStringLiteral("RECOVERY_XML"),
               QString::fromLatin1(QByteArray("<\0a\0/\0>\0", 8).toHex()));
    const QString xmlPath = QStringLiteral("/tmp/誰か/復元.xml");
    env.insert(QStringLiteral("RECOVERY_XML_PATH"),
               QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(xmlPath.utf16()),
                                              xmlPath.size() * 2)
                                       .toHex()));
    QVERIFY(run(QStringLiteral("hold"), died));
    QVERIFY(waitFor(died, "ready"));
    died.kill();
    QVERIFY(died.waitForFinished(30000));
    const QStringList left = entries(folder, QStringLiteral("recovery-*.dat"));
    QCOMPARE(left.size(), 1);

    QProcess asking;
    QVERIFY(run(QStringLiteral("asking"), asking));
    QVERIFY(waitFor(asking, "asking"));
    QVERIFY(asking.processId() > 0);
    QCOMPARE(::kill(pid_t(asking.processId()), signal), 0);
    QVERIFY2(asking.waitForFinished(30000), "the signal did not end the program");
    QCOMPARE(asking.exitStatus(), QProcess::NormalExit);
    QCOMPARE(asking.exitCode(), 128 + signal);
    QCOMPARE(entries(folder, QStringLiteral("recovery-*.dat")), left);
    QVERIFY(Recovery::readSnapshot(folder + u'/' + left[0]).has_value());

    // The next start gets them back, and its title names the restored file at once.
    QProcess next;
    QVERIFY(run(QStringLiteral("restore"), next));
    QVERIFY(next.waitForFinished(60000));
    QCOMPARE(next.exitCode(), 0);
    const QByteArray said = next.readAllStandardOutput();
    const qsizetype at = said.indexOf("title: ");
    QVERIFY2(at >= 0, said.constData());
    const QByteArray hex = said.mid(at + 7, said.indexOf('\n', at) - at - 7);
    const QByteArray bytes = QByteArray::fromHex(hex);
    const QString title(reinterpret_cast<const QChar*>(bytes.constData()), bytes.size() / 2);
    QVERIFY2(title.startsWith(QStringLiteral("復元.xml*")), qPrintable(title));
}

// A batch run that writes past the file-size limit fails with the system's reason; it is not
// killed by SIGXFSZ.
void TestWindow::fileSizeLimitNeverKills()
{
    constexpr rlim_t kLimit = 4096;
    QTemporaryDir dir;
    const QString xml = testsupport::writeFile(
        dir, QStringLiteral("in.xml"), "<r>" + QByteArray(int(kLimit) * 4, 'x') + "</r>");
    const QString xsl = testsupport::writeFile(
        dir, QStringLiteral("copy.xsl"),
        "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
        "<xsl:template match=\"/\"><xsl:copy-of select=\".\"/></xsl:template>"
        "</xsl:stylesheet>");
    QProcess p;
    p.setChildProcessModifier([] {
        // A child of a process that ignores SIGXFSZ inherits that: start as a shell would.
        std::signal(SIGXFSZ, SIG_DFL);
        rlimit limit {};
        getrlimit(RLIMIT_FSIZE, &limit);
        limit.rlim_cur = kLimit;
        setrlimit(RLIMIT_FSIZE, &limit);
    });
    p.start(QStringLiteral(TOLVANE_EXE),
            {QStringLiteral("--apply"), xsl, xml, QStringLiteral("-o"), dir.filePath("out.xml")});
    QVERIFY(p.waitForFinished(30000));
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QVERIFY(p.exitCode() != 0);
    const QString said = QString::fromLocal8Bit(p.readAllStandardError());
    QVERIFY2(said.contains(qt_error_string(EFBIG)), qPrintable(said));
}

void TestWindow::browser_data()
{
    QTest::addColumn<QByteArray>("opener");  // the script put on PATH as xdg-open; empty: none
    QTest::addColumn<QString>("says");       // in the box; empty: no box

    QTest::newRow("opens") << QByteArray("cat /proc/self/status > \"$0.status\"\n") << QString();
    QTest::newRow("no xdg-open") << QByteArray() << QStringLiteral("xdg-open が見つかりません");
    QTest::newRow("no browser") << QByteArray("echo 'no method available' >&2; exit 3\n")
                                << QStringLiteral("ブラウザが見つかりません。\nno method available");
    QTest::newRow("fails") << QByteArray("exit 4\n") << QStringLiteral("終了コード 4");
}

// Ctrl+B: the browser gets the default signal dispositions, not the ones we chose for
// ourselves; when nothing opens, a box says why.
void TestWindow::browser()
{
    QFETCH(QByteArray, opener);
    QFETCH(QString, says);
    QTemporaryDir bin;
    const QString script =
        opener.isEmpty() ? QString() : writeScript(bin, QStringLiteral("xdg-open"), opener);
    qputenv("PATH", bin.path().toLocal8Bit() + ":/usr/bin:/bin");
    if (opener.isEmpty())
        qputenv("PATH", bin.path().toLocal8Bit());
    frmDebug* result = m_w->resultWindow();
    result->showWindow();
    result->showOutput(QStringLiteral("<p>頁</p>"), xml::OutputMethod::Html);
    if (!says.isEmpty())
        m_dialogs->expectInformation();
    result->mnuBrowser->trigger();
    if (says.isEmpty()) {
        QFile status(script + QStringLiteral(".status"));
        QTRY_VERIFY(status.exists() && status.size() > 0);
        QVERIFY(status.open(QIODevice::ReadOnly));
        const QByteArray text = status.readAll();
        QVERIFY2(!maskHas(text, "SigIgn", SIGXFSZ), text.constData());
        QVERIFY(!maskHas(text, "SigBlk", SIGXFSZ));
        QVERIFY(!maskHas(text, "SigIgn", SIGPIPE));
        return;
    }
    QTRY_VERIFY(!m_dialogs->calls.empty());
    QCOMPARE(m_dialogs->calls.back().kind, QStringLiteral("information"));
    QVERIFY2(m_dialogs->calls.back().text.startsWith(QStringLiteral("ブラウザで開けませんでした。\n")),
             qPrintable(m_dialogs->calls.back().text));
    QVERIFY2(m_dialogs->calls.back().text.contains(says),
             qPrintable(m_dialogs->calls.back().text));
}

// The list of discarded texts is full and the panes hold changes: taking one back keeps what
// the panes held in its place, and every other entry stays.
void TestWindow::fullDiscardedListLosesNothing()
{
    QTemporaryDir home;
    const QByteArray oldHome = qgetenv("HOME");
    qputenv("HOME", home.path().toUtf8());
    const QString folder = Recovery::defaultFolder();
    recovery::DiscardedTexts store(folder);
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    for (int i = 0; i < recovery::DiscardedTexts::kMaxKept; ++i)
        QVERIFY(store.keep({now - (i + 1) * 60000, {}, {}, QStringLiteral("<n%1/>").arg(i), {}},
                           now));
    controls(*m_w).txtXML->setText(QStringLiteral("<いま/>"));
    m_dialogs->answerChoice(0);  // the newest
    m_w->mnuOpenDiscarded_Click();
    QCOMPARE(controls(*m_w).txtXML->text(), QStringLiteral("<n0/>"));
    QStringList listed;
    for (const auto& e : store.list(now))
        listed << e.start.xmlText;
    QStringList expected {QStringLiteral("<いま/>")};
    for (int i = 1; i < recovery::DiscardedTexts::kMaxKept; ++i)
        expected << QStringLiteral("<n%1/>").arg(i);
    QCOMPARE(listed, expected);
    qputenv("HOME", oldHome);
}

// Tab and Shift+Tab go round the bar's fields and buttons (the replace field among them), no
// key typed in the bar reaches the pane, and Escape from any of them gives the pane the focus.
void TestWindow::findBarKeepsItsKeys()
{
    TextPane* pane = controls(*m_w).txtXSL;
    pane->setText(QStringLiteral("<a>\r\n</a>"));
    m_w->mblnXSLChanged = false;
    m_w->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_w.get()));
    pane->setFocus();
    QTest::keyClick(pane, Qt::Key_H, Qt::ControlModifier);
    FindBar* bar = editor::findBar(pane);
    QVERIFY(bar && bar->isVisible());
    QCOMPARE(QApplication::focusWidget(), bar->findField());
    auto press = [](int key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key(key), mods);
    };
    QList<QWidget*> seen;
    for (int i = 0; i < 12 && !seen.contains(QApplication::focusWidget()); ++i) {
        seen << QApplication::focusWidget();
        press(Qt::Key_Tab);
    }
    QVERIFY(seen.contains(bar->replaceField()));
    for (QWidget* w : seen)
        QVERIFY2(bar->isAncestorOf(w), qPrintable(w->metaObject()->className()));
    QCOMPARE(QApplication::focusWidget(), bar->findField());  // round, back at the start
    press(Qt::Key_Backtab, Qt::ShiftModifier);
    QCOMPARE(QApplication::focusWidget(), seen.last());
    // Keys on every stop of the round: none of them reaches the pane.
    for (QWidget* w : seen) {
        w->setFocus();
        for (int key : {Qt::Key_Tab, Qt::Key_Backspace, Qt::Key_Delete, Qt::Key_X, Qt::Key_Home})
            QTest::keyClick(w, Qt::Key(key));
    }
    QCOMPARE(pane->text(), QStringLiteral("<a>\r\n</a>"));
    QVERIFY(!m_w->mblnXSLChanged);
    QVERIFY(bar->isVisible());
    seen.last()->setFocus();
    QCOMPARE(QApplication::focusWidget(), seen.last());
    press(Qt::Key_Escape);
    QVERIFY(!bar->isVisible());
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(pane));
}

// The result window's long-line view has the panes' bar: the same stops in the same order, the
// same keys and notes, searching the view's own text.
void TestWindow::longLineFindBarKeepsItsKeys()
{
    // The stops of a bar's Tab round from its find field, each told by its class and caption.
    const auto round = [](FindBar* bar) {
        QStringList stops;
        QList<QWidget*> seen;
        for (int i = 0; i < 16 && !seen.contains(QApplication::focusWidget()); ++i) {
            QWidget* w = QApplication::focusWidget();
            seen << w;
            if (!bar->isAncestorOf(w))
                return QStringList {QStringLiteral("left the bar")};
            const auto* b = qobject_cast<QAbstractButton*>(w);
            stops << QString::fromLatin1(w->metaObject()->className()) + u' '
                    + (b ? b->text() : w->accessibleName());
            QTest::keyClick(w, Qt::Key_Tab);
        }
        return stops;
    };
    TextPane* pane = controls(*m_w).txtXML;
    pane->setFocus();
    QTest::keyClick(pane, Qt::Key_F, Qt::ControlModifier);
    const QStringList paneStops = round(editor::findBar(pane));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);

    frmDebug* result = m_w->resultWindow();
    result->showWindow();
    const QString longLine = QString(200000, u'a') + QStringLiteral("needle") + QString(50, u'b');
    const QString text = QStringLiteral("x Needle\n") + longLine + QStringLiteral("\nNEEDLE end");
    result->showOutput(text);
    QVERIFY(QTest::qWaitForWindowExposed(result));
    LongLineView* v = result->longLineView();
    QVERIFY(v && v->isVisible());
    const QString shown = result->resultText();
    result->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(result));
    v->setFocus();
    QTest::keyClick(v, Qt::Key_F, Qt::ControlModifier);
    FindBar* bar = v->findBar();
    QVERIFY(bar->isVisible());
    QCOMPARE(QApplication::focusWidget(), bar->findField());
    QVERIFY(paneStops.size() >= 5);
    QCOMPARE(round(bar), paneStops);
    QCOMPARE(QApplication::focusWidget(), bar->findField());

    // Enter, Shift+Enter, F3 in the view and the bar's buttons: round the text both ways.
    QTest::keyClicks(bar->findField(), QStringLiteral("needle"));
    // The match found, checked to be on the screen and not under the bar.
    const auto at = [v, bar] {
        const QRect match = v->rectOf(v->anchor(), v->caret());
        const QRect barAt = bar->geometry().translated(-v->viewport()->geometry().topLeft());
        if (!v->viewport()->rect().contains(match) || match.intersects(barAt))
            return std::pair(text::TextPos {-1, -1}, text::TextPos {-1, -1});
        return std::pair(v->anchor(), v->caret());
    };
    const std::pair<text::TextPos, text::TextPos> first {{0, 2}, {0, 8}};
    const std::pair<text::TextPos, text::TextPos> second {{1, 200000}, {1, 200006}};
    const std::pair<text::TextPos, text::TextPos> third {{2, 0}, {2, 6}};
    QTest::keyClick(bar->findField(), Qt::Key_Return);
    QCOMPARE(at(), first);
    QTest::keyClick(bar->findField(), Qt::Key_Return);
    QCOMPARE(at(), second);
    QVERIFY(v->firstColumn() > 0);  // scrolled to it
    QTest::keyClick(bar->findField(), Qt::Key_Return);
    QCOMPARE(at(), third);
    QTest::keyClick(bar->findField(), Qt::Key_Return);
    QCOMPARE(at(), first);  // wrapped at the end
    QTest::keyClick(bar->findField(), Qt::Key_Return, Qt::ShiftModifier);
    QCOMPARE(at(), third);  // wrapped at the start
    QCOMPARE(bar->message(), QString());
    const auto button = [bar](const QString& caption) {
        for (auto* b : bar->findChildren<QAbstractButton*>())
            if (b->text() == caption)
                return b;
        return static_cast<QAbstractButton*>(nullptr);
    };
    QTest::mouseClick(button(QStringLiteral("↑")), Qt::LeftButton);
    QCOMPARE(at(), second);
    QTest::mouseClick(button(QStringLiteral("↓")), Qt::LeftButton);
    QCOMPARE(at(), third);
    v->setFocus();
    QTest::keyClick(v, Qt::Key_F3);
    QCOMPARE(at(), first);
    QTest::keyClick(v, Qt::Key_F3, Qt::ShiftModifier);
    QCOMPARE(at(), third);
    QVERIFY(bar->isVisible());

    // The case box narrows it to the one match, found again round the text.
    QTest::mouseClick(button(QStringLiteral("大文字と小文字を区別")), Qt::LeftButton);
    QTest::keyClick(v, Qt::Key_F3);
    QCOMPARE(at(), second);
    QTest::keyClick(v, Qt::Key_F3);
    QCOMPARE(at(), second);
    QCOMPARE(bar->message(), QString());

    // Not found: the note, and the selection stays.
    bar->findField()->setFocus();
    bar->findField()->selectAll();
    QTest::keyClicks(bar->findField(), QStringLiteral("absent"));
    QTest::keyClick(bar->findField(), Qt::Key_Return);
    QCOMPARE(bar->message(), QStringLiteral("見つかりません"));
    QCOMPARE(at(), second);

    // Keys typed on any stop stay in the bar; Escape from a button closes it and gives the view
    // the focus back.
    QList<QWidget*> stops;
    for (int i = 0; i < 16 && !stops.contains(QApplication::focusWidget()); ++i) {
        stops << QApplication::focusWidget();
        QTest::keyClick(stops.last(), Qt::Key_Tab);
    }
    for (QWidget* w : stops)
        for (int key : {Qt::Key_Backspace, Qt::Key_Delete, Qt::Key_X, Qt::Key_Return})
            QTest::keyClick(w, Qt::Key(key));
    QCOMPARE(result->resultText(), shown);
    QVERIFY(result->longLineView()->isVisible());  // no key asked for an editor
    button(QStringLiteral("↓"))->setFocus();
    QTest::keyClick(button(QStringLiteral("↓")), Qt::Key_Escape);
    QVERIFY(!bar->isVisible());
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(v));
}

void TestWindow::findBarNeverCoversTheMatch_data()
{
    QTest::addColumn<int>("line");       // where the match is
    QTest::addColumn<int>("firstLine");  // the first line shown when the search starts
    QTest::newRow("first line, far right") << 0 << 0;
    QTest::newRow("top line shown") << 30 << 30;
    QTest::newRow("further down") << 30 << 0;
}

// The bar over the pane's top right corner never hides the match it found: the text moves
// down below it, or left of it on the first lines.
void TestWindow::findBarNeverCoversTheMatch()
{
    QFETCH(int, line);
    QFETCH(int, firstLine);
    TextPane* pane = controls(*m_w).txtXSL;
    m_w->resize(700, 500);
    QStringList lines;
    for (int i = 0; i < 80; ++i)
        lines << (i == line ? QString(70, u' ') + QStringLiteral("target") : QStringLiteral("x"));
    pane->setText(lines.join(QStringLiteral("\r\n")));
    pane->setFocus();
    QTest::keyClick(pane, Qt::Key_F, Qt::ControlModifier);
    FindBar* bar = editor::findBar(pane);
    QVERIFY(bar->isVisible());
    pane->SendScintilla(QsciScintillaBase::SCI_SETFIRSTVISIBLELINE, firstLine);
    QTest::keyClicks(bar->findField(), QStringLiteral("target"));
    QTest::keyClick(bar->findField(), Qt::Key_Return);
    QCOMPARE(pane->selectedText(), QStringLiteral("target"));
    using B = QsciScintillaBase;
    const long from = pane->SendScintilla(B::SCI_GETSELECTIONSTART);
    const long to = pane->SendScintilla(B::SCI_GETSELECTIONEND);
    const QPoint origin = pane->viewport()->geometry().topLeft();
    const int y = int(pane->SendScintilla(B::SCI_POINTYFROMPOSITION, 0, from));
    const QRect match(origin
                          + QPoint(int(pane->SendScintilla(B::SCI_POINTXFROMPOSITION, 0, from)), y),
                      origin
                          + QPoint(int(pane->SendScintilla(B::SCI_POINTXFROMPOSITION, 0, to)) - 1,
                                   y + int(pane->SendScintilla(B::SCI_TEXTHEIGHT, 0)) - 1));
    QVERIFY2(pane->viewport()->geometry().contains(match), qPrintable(QDebug::toString(match)));
    QVERIFY2(!match.intersects(bar->geometry()),
             qPrintable(QDebug::toString(match) + QDebug::toString(bar->geometry())));
}

void TestWindow::statusLineFollowsThePane_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<bool>("dock");
    QTest::addColumn<bool>("longLines");  // a horizontal scroll bar comes
    QTest::addColumn<int>("dockHeight");  // the dock's edge dragged to it; 0: as it comes
    QTest::newRow("first size") << QSize() << false << false << 0;
    QTest::newRow("wider, taller") << QSize(1200, 900) << false << false << 0;
    QTest::newRow("narrow, low") << QSize(420, 300) << false << true << 0;
    QTest::newRow("messages dock shown") << QSize(900, 700) << true << false << 0;
    QTest::newRow("dock and a scroll bar") << QSize(700, 500) << true << true << 0;
    QTest::newRow("dock made taller") << QSize(900, 700) << true << false << 400;
}

// The line:column label sits in the pane's bottom right corner after every resize of the
// window or a dock, in a strip of its own below the text: it never covers a line.
void TestWindow::statusLineFollowsThePane()
{
    QFETCH(QSize, size);
    QFETCH(bool, dock);
    QFETCH(bool, longLines);
    QFETCH(int, dockHeight);
    for (TextPane* pane : {controls(*m_w).txtXML, controls(*m_w).txtXSL})
        pane->setText(longLines ? QString(400, u'x') + QStringLiteral("\r\n<a/>")
                                : QStringLiteral("<a/>\r\n<b/>"));
    if (size.isValid())
        m_w->resize(size);
    controls(*m_w).dockMessages->setVisible(dock);
    if (dockHeight > 0) {
        QCoreApplication::processEvents();
        m_w->resizeDocks({controls(*m_w).dockMessages}, {dockHeight}, Qt::Vertical);
    }
    QTest::qWait(0);
    QCoreApplication::processEvents();
    for (TextPane* pane : {controls(*m_w).txtXML, controls(*m_w).txtXSL}) {
        auto* label = pane->findChild<QLabel*>(QStringLiteral("statusLine"));
        QVERIFY(label && label->isVisible());
        const QRect text = pane->viewport()->geometry();
        const QRect at = label->geometry();
        QVERIFY2(pane->rect().contains(at), qPrintable(pane->objectName()));
        QCOMPARE(at.right(), text.right());
        QCOMPARE(at.top(), text.bottom() + 1);
        QVERIFY(!at.intersects(text));
        // Nothing of the window lies over it: it is inside the client area, beside the docks.
        const QRect client = m_w->centralWidget()->rect();
        QVERIFY2(client.contains(QRect(label->mapTo(m_w->centralWidget(), QPoint()), at.size())),
                 qPrintable(pane->objectName()));
        // Its whole text is shown, and no scroll bar lies over it.
        QVERIFY(at.width() >= label->sizeHint().width());
        QVERIFY(at.height() >= label->sizeHint().height());
        for (QScrollBar* bar : {pane->horizontalScrollBar(), pane->verticalScrollBar()})
            if (bar->isVisible())
                QVERIFY2(!at.intersects(QRect(bar->mapTo(pane, QPoint()), bar->size())),
                         qPrintable(pane->objectName()));
        if (longLines)
            QVERIFY(pane->horizontalScrollBar()->isVisible());
    }
}

void TestWindow::panesAndFieldsHaveNames()
{
    QAccessible::setActive(true);
    frmDebug* result = m_w->resultWindow();
    const std::vector<std::pair<QWidget*, QString>> named {
        {controls(*m_w).txtXML, QStringLiteral("XML")},
        {controls(*m_w).txtXSL, QStringLiteral("XSL")},
        {result->txtResult, QStringLiteral("出力結果")},
    };
    for (const auto& [w, name] : named) {
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(w);
        QVERIFY(iface);
        QCOMPARE(iface->text(QAccessible::Name), name);
        QCOMPARE(iface->role(), QAccessible::EditableText);
    }
    QList<QWidget*> fields {editor::findBar(controls(*m_w).txtXSL)->findField(),
                            editor::findBar(controls(*m_w).txtXSL)->replaceField(),
                            static_cast<QWidget*>(controls(*m_w).cmbXSL)};
    for (QLineEdit* e : controls(*m_w).txtXML->findChildren<QLineEdit*>())
        fields << e;  // the go-to-line field among them
    // The output with long lines: the view that shows it, and its find bar's fields.
    result->showWindow();
    result->showOutput(QString(200000, u'a'));
    LongLineView* view = result->longLineView();
    QVERIFY(view && view->isVisible());
    QAccessibleInterface* viewIface = QAccessible::queryAccessibleInterface(view);
    QVERIFY(viewIface);
    QCOMPARE(viewIface->text(QAccessible::Name), QStringLiteral("出力結果"));
    fields << view->findBar()->findField();
    for (QWidget* w : fields) {
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(w);
        QVERIFY(iface);
        QVERIFY2(!iface->text(QAccessible::Name).isEmpty(), qPrintable(w->objectName()));
    }
    QAccessible::setActive(false);
}

namespace {
struct HeardEvent {
    QAccessible::Event type;
    QObject* object;
    int offset;
    QString text;
};
std::vector<HeardEvent> g_heard;
void hear(QAccessibleEvent* e)
{
    HeardEvent h {e->type(), e->object(), -1, QString()};
    if (e->type() == QAccessible::TextInserted) {
        auto* t = static_cast<QAccessibleTextInsertEvent*>(e);
        h.offset = t->changePosition();
        h.text = t->textInserted();
    } else if (e->type() == QAccessible::TextRemoved) {
        auto* t = static_cast<QAccessibleTextRemoveEvent*>(e);
        h.offset = t->changePosition();
        h.text = t->textRemoved();
    } else if (e->type() == QAccessible::TextCaretMoved) {
        h.offset = static_cast<QAccessibleTextCursorEvent*>(e)->cursorPosition();
    }
    g_heard.push_back(h);
}
}  // namespace

// The long-line view read as the panes are: the text with LF breaks in UTF-16 offsets, the
// caret and the selection both ways, places and points, and the caret's moves told.
void TestWindow::longLineViewIsRead()
{
    frmDebug* result = m_w->resultWindow();
    result->showWindow();
    const QString text = QStringLiteral("first\nline two ") + QString(150000, u'a')
        + QStringLiteral("\n末尾\U00020B9Fx");
    result->showOutput(text);
    LongLineView* v = result->longLineView();
    QVERIFY(v && v->isVisible());
    result->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(result));
    v->setFocus();
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(v);
    QVERIFY(iface);
    QAccessibleTextInterface* t = iface->textInterface();
    QVERIFY(t);
    QCOMPARE(iface->text(QAccessible::Name), QStringLiteral("出力結果"));
    QCOMPARE(t->characterCount(), int(text.size()));
    QCOMPARE(t->text(0, t->characterCount()), text);
    QCOMPARE(t->text(6, 14), QStringLiteral("line two"));
    QCOMPARE(t->text(int(text.size()) - 4, int(text.size())), QStringLiteral("尾\U00020B9Fx"));

    t->setSelection(0, 6, 14);
    QCOMPARE(v->selectedText(), QStringLiteral("line two"));
    int from = -1, to = -1;
    t->selection(0, &from, &to);
    QCOMPARE(std::pair(from, to), std::pair(6, 14));
    QCOMPARE(t->selectionCount(), 1);
    const QRect at = t->characterRect(6);
    QCOMPARE(t->offsetAtPoint(at.topLeft() + QPoint(1, at.height() / 2)), 6);
    t->setCursorPosition(int(text.size()) - 1);  // in front of the x, behind the pair
    QCOMPARE(v->caret(), text::TextPos({2, 3}));
    QCOMPARE(t->selectionCount(), 0);

    QAccessible::setActive(true);
    QAccessible::installUpdateHandler(&hear);
    g_heard.clear();
    QTest::keyClick(v, Qt::Key_Home, Qt::ControlModifier);
    QTest::keyClick(v, Qt::Key_Down);
    QCoreApplication::processEvents();
    QAccessible::installUpdateHandler(nullptr);
    QAccessible::setActive(false);
    QVERIFY(!g_heard.empty());
    QCOMPARE(g_heard.back().type, QAccessible::TextCaretMoved);
    QCOMPARE(g_heard.back().object, static_cast<QObject*>(v));
    QCOMPARE(g_heard.back().offset, 6);
    QCOMPARE(t->cursorPosition(), 6);
}

void TestWindow::typingIsTold_data()
{
    QTest::addColumn<QString>("pane");
    QTest::newRow("XML") << QStringLiteral("XML");
    QTest::newRow("XSL") << QStringLiteral("XSL");
    QTest::newRow("出力結果") << QStringLiteral("出力結果");
}

// What a screen reader hears while the user types: each insertion and removal with its place
// and text (in the LF form the text interface reads), and the caret's moves, from the pane
// named as the reader names it.
void TestWindow::typingIsTold()
{
    QFETCH(QString, pane);
    frmDebug* result = m_w->resultWindow();
    TextPane* p = pane == QStringLiteral("XML") ? controls(*m_w).txtXML
        : pane == QStringLiteral("XSL")         ? controls(*m_w).txtXSL
                                                : result->txtResult;
    QWidget* window = p->window();
    if (window == result)
        result->showWindow();
    p->setText(QStringLiteral("日本\r\nabc"));
    p->setSelStart(4);  // in front of "abc"
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window));
    p->setFocus();
    QAccessible::setActive(true);
    QAccessible::installUpdateHandler(&hear);
    g_heard.clear();
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(p);
    QVERIFY(iface && iface->textInterface());
    QCOMPARE(iface->text(QAccessible::Name), pane);
    // Heard from this pane, at this place, with this text; what was inserted is there to read.
    auto heard = [&](QAccessible::Event type, int offset, const QString& text) {
        for (const HeardEvent& h : g_heard)
            if (h.type == type && h.object == p && h.offset == offset
                && (type == QAccessible::TextCaretMoved || h.text == text))
                return type != QAccessible::TextInserted
                    || iface->textInterface()->text(offset, offset + int(text.size())) == text;
        return false;
    };
    const auto step = [&](auto&& keys) {
        g_heard.clear();
        keys();
        QCoreApplication::processEvents();
    };
    step([&] { QTest::keyClick(p, Qt::Key_X); });
    QVERIFY(heard(QAccessible::TextInserted, 3, QStringLiteral("x")));
    QVERIFY(heard(QAccessible::TextCaretMoved, 4, QString()));
    step([&] { QTest::keyClick(p, Qt::Key_Backspace); });
    QVERIFY(heard(QAccessible::TextRemoved, 3, QStringLiteral("x")));
    QVERIFY(heard(QAccessible::TextCaretMoved, 3, QString()));
    step([&] { QTest::keyClick(p, Qt::Key_Right); });
    QVERIFY(heard(QAccessible::TextCaretMoved, 4, QString()));
    QVERIFY(!heard(QAccessible::TextInserted, 4, QString()));
    // Typing over a selection: the selected text goes, the typed one comes.
    step([&] { QTest::keyClick(p, Qt::Key_Right, Qt::ShiftModifier); });
    step([&] { QTest::keyClicks(p, QStringLiteral("Z")); });
    QVERIFY(heard(QAccessible::TextRemoved, 4, QStringLiteral("b")));
    QVERIFY(heard(QAccessible::TextInserted, 4, QStringLiteral("Z")));
    // A line break typed: one LF in the text the reader reads.
    step([&] { QTest::keyClick(p, Qt::Key_Return); });
    QVERIFY2(heard(QAccessible::TextInserted, 5, QStringLiteral("\n")), qPrintable(pane));
    QVERIFY(heard(QAccessible::TextCaretMoved, 6, QString()));
    step([&] { QTest::keyClick(p, Qt::Key_Backspace); });
    QVERIFY(heard(QAccessible::TextRemoved, 5, QStringLiteral("\n")));
    // A paste of lines: told as the text reads them, in one piece.
    QGuiApplication::clipboard()->setText(QStringLiteral("p\r\nq"));
    step([&] { QTest::keyClick(p, Qt::Key_V, Qt::ControlModifier); });
    QVERIFY(heard(QAccessible::TextInserted, 5, QStringLiteral("p\nq")));
    QVERIFY(heard(QAccessible::TextCaretMoved, 8, QString()));
    QAccessible::installUpdateHandler(nullptr);
    QAccessible::setActive(false);
}

void TestWindow::menusFromTheKeyboard_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("mods");
    QTest::addColumn<QString>("menu");
    QTest::newRow("Alt+F") << int(Qt::Key_F) << int(Qt::AltModifier) << QStringLiteral("ﾌｧｲﾙ");
    QTest::newRow("Alt+T") << int(Qt::Key_T) << int(Qt::AltModifier) << QStringLiteral("変換");
    QTest::newRow("Alt+V") << int(Qt::Key_V) << int(Qt::AltModifier) << QStringLiteral("表示");
    QTest::newRow("Alt+H") << int(Qt::Key_H) << int(Qt::AltModifier) << QStringLiteral("ヘルプ");
    QTest::newRow("F10") << int(Qt::Key_F10) << int(Qt::NoModifier) << QStringLiteral("ﾌｧｲﾙ");
}

// From a pane, as a user would: the menu opens, its caption as it always was.
void TestWindow::menusFromTheKeyboard()
{
    QFETCH(int, key);
    QFETCH(int, mods);
    QFETCH(QString, menu);
    m_w->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_w.get()));
    controls(*m_w).txtXSL->setFocus();
    m_w->mblnXSLChanged = false;
    QTest::keyClick(controls(*m_w).txtXSL, Qt::Key(key), Qt::KeyboardModifiers(mods));
    QTRY_VERIFY(QApplication::activePopupWidget());
    auto* open = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    QVERIFY(open);
    QCOMPARE(open->title(), menu);
    QVERIFY(!m_w->mblnXSLChanged);
    QTest::keyClick(open, Qt::Key_Escape);
    if (QApplication::activePopupWidget())
        QTest::keyClick(QApplication::activePopupWidget(), Qt::Key_Escape);
    QCOMPARE(controls(*m_w).mnuFile->title(), QStringLiteral("ﾌｧｲﾙ"));
    QCOMPARE(controls(*m_w).mnuTran->title(), QStringLiteral("変換"));
}

// Under a file-size limit the recovery snapshot cannot be written: one warning row says so
// with the system's reason however often it fails, and one row says when it works again.
void TestWindow::snapshotFailureIsSaid()
{
    QTemporaryDir home;
    const QByteArray oldHome = qgetenv("HOME");
    qputenv("HOME", home.path().toUtf8());
    m_w->offerRecovery();
    m_w->recovery().setDelays(10, 50);
    const MessageModel* rows = controls(*m_w).dockMessages->model();
    auto texts = [&] {
        QStringList t;
        for (int r = 0; r < rows->rowCount(); ++r)
            t << rows->data(rows->index(r, MessageModel::TextColumn)).toString();
        return t;
    };
    rlimit limit {};
    getrlimit(RLIMIT_FSIZE, &limit);
    const rlim_t before = limit.rlim_cur;
    limit.rlim_cur = 1024;
    setrlimit(RLIMIT_FSIZE, &limit);
    controls(*m_w).txtXSL->setText(QStringLiteral("<xsl:stylesheet/>") + QString(8192, u'x'));
    QTRY_VERIFY(!texts().isEmpty());
    // More turns, more failures: still the one row.
    for (int i = 0; i < 3; ++i) {
        controls(*m_w).txtXSL->setText(controls(*m_w).txtXSL->text() + u'y');
        m_w->recovery().snapshotNow();
        m_w->recovery().waitForWrites();
        QCoreApplication::processEvents();
    }
    QVERIFY(!m_w->recovery().lastWriteSucceeded());
    QCOMPARE(texts().size(), 1);
    QVERIFY2(texts()[0].startsWith(QStringLiteral("復元用の保存に失敗しました: ")), qPrintable(texts()[0]));
    QVERIFY2(texts()[0].contains(qt_error_string(EFBIG)), qPrintable(texts()[0]));
    QVERIFY(controls(*m_w).dockMessages->isVisible());
    // Both panes' status lines say it with the reason, and stay in their panes' corners.
    const auto statusLines = [this] {
        QList<QLabel*> labels;
        for (TextPane* pane : {controls(*m_w).txtXML, controls(*m_w).txtXSL})
            labels << pane->findChild<QLabel*>(QStringLiteral("statusLine"));
        return labels;
    };
    for (QLabel* status : statusLines()) {
        QVERIFY2(status->text().startsWith(QStringLiteral("復元用の保存に失敗しました: ")
                                           + qt_error_string(EFBIG)),
                 qPrintable(status->text()));
        QVERIFY(status->text().contains(u':'));  // the position is still there
        const QRect area =
            static_cast<QAbstractScrollArea*>(status->parentWidget())->viewport()->geometry();
        QVERIFY(status->geometry().left() >= area.left());
        QCOMPARE(status->geometry().right(), area.right());
    }

    limit.rlim_cur = before;
    setrlimit(RLIMIT_FSIZE, &limit);
    QTRY_COMPARE(texts().size(), 2);
    QCOMPARE(texts()[1], QStringLiteral("復元用の保存がまたできるようになりました。"));
    QVERIFY(m_w->recovery().lastWriteSucceeded());
    for (QLabel* status : statusLines())
        QVERIFY2(
            status->text().startsWith(QStringLiteral("復元用の保存がまたできるようになりました")),
            qPrintable(status->text()));
    qputenv("HOME", oldHome);
}

// Typing a value ticks 使う; a value set before the stylesheet had a file stays after it was
// saved under one, also for the next start; the filter shows the matching names; the five
// columns fit the docked width.
void TestWindow::parameterDockAsExpected()
{
    QTemporaryDir dir;
    testsupport::useOwnSettingsFolder();
    ParameterDock* dock = controls(*m_w).dockParameters;
    dock->show();
    dock->resize(420, 300);
    controls(*m_w).txtXSL->setText(QStringLiteral(
        "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
        "<xsl:param name=\"html.stylesheet\" select=\"''\"/><xsl:param name=\"chunk.section.depth\" select=\"1\"/>"
        "<xsl:param name=\"base.dir\"/><xsl:template match=\"/\"/></xsl:stylesheet>"));
    dock->refresh();
    QTRY_VERIFY(!dock->isRefreshing() && dock->table()->rowCount() == 3);
    QTableWidget* t = dock->table();
    const int row = dock->rowOf(QStringLiteral("chunk.section.depth"));
    t->item(row, ParameterDock::Value)->setText(QStringLiteral("2"));
    QCOMPARE(t->item(row, ParameterDock::Use)->checkState(), Qt::Checked);
    QCOMPARE(dock->checkedParams().size(), size_t(1));

    // Saved under a name: the pane's text is the same, the next reading of the list comes
    // with the file's name.
    m_w->mstrXSLPath = dir.filePath(QStringLiteral("style.xsl"));
    dock->refresh();
    QTRY_VERIFY(!dock->isRefreshing());
    QCOMPARE(t->item(dock->rowOf(QStringLiteral("chunk.section.depth")), ParameterDock::Value)->text(),
             QStringLiteral("2"));
    ParameterDock next([this] { return controls(*m_w).txtXSL->textUtf8(); },
                       [this] { return m_w->mstrXSLPath; });
    next.refresh();
    QTRY_VERIFY(!next.isRefreshing() && next.table()->rowCount() == 3);
    const int again = next.rowOf(QStringLiteral("chunk.section.depth"));
    QCOMPARE(next.table()->item(again, ParameterDock::Value)->text(), QStringLiteral("2"));
    QCOMPARE(next.table()->item(again, ParameterDock::Use)->checkState(), Qt::Checked);

    dock->filterField()->setText(QStringLiteral("DIR"));
    QCOMPARE(t->isRowHidden(dock->rowOf(QStringLiteral("base.dir"))), false);
    QCOMPARE(t->isRowHidden(dock->rowOf(QStringLiteral("html.stylesheet"))), true);
    dock->filterField()->clear();

    QCoreApplication::processEvents();
    int widths = 0;
    for (int c = 0; c < t->columnCount(); ++c)
        widths += t->horizontalHeader()->sectionSize(c);
    QVERIFY2(widths <= t->viewport()->width(),
             qPrintable(QStringLiteral("%1 > %2").arg(widths).arg(t->viewport()->width())));
}

// The dock lists the parameters of every module the stylesheet imports and includes, each
// name once, as the module that wins by import precedence declares it.
void TestWindow::parametersOfTheImportTree()
{
    QTemporaryDir dir;
    const auto module = [&](const QString& name, const QString& body) {
        return testsupport::writeFile(
            dir, name,
            ("<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
             + body + "</xsl:stylesheet>").toUtf8());
    };
    QDir(dir.path()).mkdir(QStringLiteral("common"));
    module(QStringLiteral("common/base.xsl"),
           QStringLiteral("<xsl:param name=\"depth\" select=\"0\"/><xsl:param name=\"lang\">en</xsl:param>"));
    module(QStringLiteral("common/more.xsl"), QStringLiteral("<xsl:param name=\"extra\"/>"));
    module(QStringLiteral("param.xsl"),
           QStringLiteral("<xsl:import href=\"common/base.xsl\"/>"
                          "<xsl:include href=\"common/more.xsl\"/>"
                          "<xsl:param name=\"depth\" select=\"1\"/>"));
    const QString main = module(QStringLiteral("main.xsl"), QString());
    m_w->mstrXSLPath = main;
    controls(*m_w).txtXSL->setText(QStringLiteral(
        "<xsl:stylesheet version=\"1.0\" xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\">"
        "<xsl:import href=\"param.xsl\"/><xsl:import href=\"missing.xsl\"/>"
        "<xsl:param name=\"lang\">ja</xsl:param><xsl:template match=\"/\"/></xsl:stylesheet>"));
    ParameterDock* dock = controls(*m_w).dockParameters;
    dock->refresh();
    QTRY_VERIFY(!dock->isRefreshing());
    QTableWidget* t = dock->table();
    QStringList rows;
    for (int r = 0; r < t->rowCount(); ++r)
        rows << t->item(r, ParameterDock::Name)->text() + u'=' + t->item(r, ParameterDock::Default)->text()
                + u'|' + t->item(r, ParameterDock::Name)->toolTip();
    QCOMPARE(rows, (QStringList {QStringLiteral("depth=1|depth (param.xsl)"),
                                 QStringLiteral("lang=ja|"),
                                 QStringLiteral("extra=|extra (more.xsl)")}));
}

void TestWindow::failureBoxFitsTheScreen_data()
{
    QTest::addColumn<int>("lines");
    QTest::newRow("a few messages") << 3;
    QTest::newRow("211 messages") << 211;
}

// The real box: it never grows past the screen and its OK button stays on it; the text is the
// whole text, and Ctrl+C copies all of it.
void TestWindow::failureBoxFitsTheScreen()
{
    QFETCH(int, lines);
    QStringList rows;
    for (int i = 1; i <= lines; ++i)
        rows << QStringLiteral("XSL %1 行: Entity 'dbnbsp' not defined (param.xsl)").arg(i);
    const QString text = QStringLiteral("スタイルシートを読み込めません。\n") + rows.join(u'\n');
    QRect boxAt, okAt, screen;
    QString shownText, copied;
    bool scrolled = false;
    QTimer poll;
    connect(&poll, &QTimer::timeout, this, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        poll.stop();
        boxAt = box->frameGeometry();
        QAbstractButton* ok = box->button(QMessageBox::Ok);
        okAt = QRect(ok->mapToGlobal(QPoint(0, 0)), ok->size());
        screen = box->screen()->availableGeometry();
        shownText = box->text();
        scrolled = box->findChild<QWidget*>(QStringLiteral("messageScroll")) != nullptr;
        QTest::keyClick(box, Qt::Key_C, Qt::ControlModifier);
        copied = QGuiApplication::clipboard()->text();
        ok->click();
    });
    poll.start(20);
    QtDialogService real;
    real.information(nullptr, text);
    QCOMPARE(shownText, text);
    QVERIFY(copied.contains(text));
    QVERIFY2(screen.contains(boxAt), qPrintable(QStringLiteral("%1 in %2").arg(boxAt.height()).arg(screen.height())));
    QVERIFY(screen.contains(okAt));
    QCOMPARE(scrolled, lines > 100);
}

QTEST_MAIN(TestWindow)
#include "test_window.moc"
