// A dialog layer for tests: records every call and answers from a queue. A dialog that the
// test did not script fails the test.
#pragma once

#include "core/ui/DialogService.h"

#include <QEventLoop>
#include <QFutureWatcher>
#include <QStringList>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <deque>
#include <vector>

class ScriptedDialogs : public DialogService {
public:
    struct Call {
        QString kind;  // "information", "okCancel", "warning", "inputBox", "fileDialog",
                       // "listChoice"
        QString title;
        QString text;
        QString preset;  // inputBox default text
        FileDialogRequest request;
        QStringList items {};  // listChoice entries
    };

    struct Answer {
        QString kind;
        bool ok = true;            // okCancel
        QString text {};           // inputBox
        FileDialogResult file {};  // fileDialog
        int cancelAfterMs = -1;    // progress
        int choice = -1;           // listChoice
    };

    // A progress box: whether one shows depends on how fast the machine is, so it is recorded
    // here and not in calls, and one that nothing was scripted for simply waits.
    struct ProgressCall {
        QString label;
        QString cancelCaption;
        bool finished = false;    // the work finished while the box showed
        qint64 shownAt = 0;       // ms on nowMs()'s clock
        qint64 cancelledAt = -1;  // when the scripted button press happened
    };
    std::vector<ProgressCall> progress;

    // A monotonic clock in ms.
    static qint64 nowMs()
    {
        using namespace std::chrono;
        return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
    }

    ScriptedDialogs() { setDialogService(this); }
    ~ScriptedDialogs() override { setDialogService(nullptr); }

    // Queue answers.
    void expectInformation() { m_answers.push_back({QStringLiteral("information")}); }
    void expectWarning() { m_answers.push_back({QStringLiteral("warning")}); }
    void answerOkCancel(bool ok) { m_answers.push_back({QStringLiteral("okCancel"), ok}); }
    void answerInput(const QString& text)
    {
        m_answers.push_back({QStringLiteral("inputBox"), true, text});
    }
    void answerFile(const QString& path)
    {
        Answer a {QStringLiteral("fileDialog")};
        a.file.status = FileDialogResult::Status::Accepted;
        a.file.files = QStringList {path};
        m_answers.push_back(a);
    }
    void answerFileCancel()
    {
        Answer a {QStringLiteral("fileDialog")};
        a.file.status = FileDialogResult::Status::Cancelled;
        m_answers.push_back(a);
    }
    // index of the entry chosen; -1: Cancel
    void answerChoice(int index)
    {
        Answer a {QStringLiteral("listChoice")};
        a.choice = index;
        m_answers.push_back(a);
    }
    // The next progress box is cancelled after it has shown for ms, unless the work ends first.
    void cancelProgressAfter(int ms)
    {
        Answer a {QStringLiteral("progress")};
        a.cancelAfterMs = ms;
        m_answers.push_back(a);
    }
    void answerFileResult(const FileDialogResult& r)
    {
        Answer a {QStringLiteral("fileDialog")};
        a.file = r;
        m_answers.push_back(a);
    }

    std::vector<Call> calls;
    bool allAnswered() const { return m_answers.empty(); }
    bool unexpected = false;

    void information(QObject*, const QString& text, const QString& title) override
    {
        take(QStringLiteral("information"), titleOr(title), text);
    }
    bool okCancel(QObject*, const QString& text, const QString& title) override
    {
        return take(QStringLiteral("okCancel"), titleOr(title), text).ok;
    }
    void warning(QObject*, const QString& text, const QString& title) override
    {
        take(QStringLiteral("warning"), title, text);
    }
    QString inputBox(QObject*, const QString& prompt, const QString& title,
                     const QString& defaultText) override
    {
        Call c {QStringLiteral("inputBox"), titleOr(title), prompt, defaultText, {}};
        return take(c).text;
    }
    FileDialogResult fileDialog(const FileDialogRequest& request) override
    {
        Call c {QStringLiteral("fileDialog"), request.title, QString(), QString(), request};
        return take(c).file;
    }
    int listChoice(QObject*, const QString& prompt, const QStringList& items,
                   const QString& title) override
    {
        Call c {QStringLiteral("listChoice"), titleOr(title), prompt, QString(), {}, items};
        return take(c).choice;
    }

    bool waitWithProgress(QObject*, const QString& label, const QString& cancelCaption,
                          const QFuture<void>& work) override
    {
        ProgressCall c {label, cancelCaption};
        c.shownAt = nowMs();
        int cancelAfter = -1;
        if (!m_answers.empty() && m_answers.front().kind == QLatin1String("progress")) {
            cancelAfter = m_answers.front().cancelAfterMs;
            m_answers.pop_front();
        }
        // Like the real box: the window keeps painting, the user's input waits.
        if (!work.isFinished()) {
            QEventLoop loop;
            QFutureWatcher<void> watcher;
            QObject::connect(&watcher, &QFutureWatcherBase::finished, &loop, &QEventLoop::quit);
            watcher.setFuture(work);
            QTimer press;
            press.setSingleShot(true);
            QObject::connect(&press, &QTimer::timeout, &loop, &QEventLoop::quit);
            if (cancelAfter >= 0)
                press.start(cancelAfter);
            loop.exec(QEventLoop::ExcludeUserInputEvents);
        }
        c.finished = work.isFinished();
        if (!c.finished)
            c.cancelledAt = nowMs();
        progress.push_back(c);
        return c.finished;
    }

private:
    static QString titleOr(const QString& t) { return t.isEmpty() ? applicationTitle() : t; }

    Answer take(const QString& kind, const QString& title, const QString& text)
    {
        return take(Call {kind, title, text, QString(), {}});
    }

    Answer take(const Call& call)
    {
        calls.push_back(call);
        if (m_answers.empty() || m_answers.front().kind != call.kind) {
            unexpected = true;
            QTest::qFail(
                qPrintable(QStringLiteral("unexpected dialog %1: %2").arg(call.kind, call.text)),
                __FILE__, __LINE__);
            Answer a {call.kind, false};
            a.file.status = FileDialogResult::Status::Cancelled;
            return a;
        }
        Answer a = m_answers.front();
        m_answers.pop_front();
        return a;
    }

    std::deque<Answer> m_answers;
};
