// The program's windows and processes seen from outside: when it ends, what ends it, what the
// programs it starts inherit, and what the user sees when one of them cannot start.
#include "MainWindowTest.h"
#include "core/recovery/Recovery.h"
#include "gui/main/QuitRule.h"
#include "gui/panes/TextPane.h"
#include "gui/result/frmDebug.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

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
        m_w->mnuFormClose->trigger();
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
        m_w->txtXSL->setText(QStringLiteral("<変更/>"));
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

QTEST_MAIN(TestWindow)
#include "test_window.moc"
