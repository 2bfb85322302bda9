// A dialog layer for tests: records every call and answers from a queue. A dialog that the
// test did not script fails the test.
#pragma once

#include "app/Dialogs.h"

#include <QStringList>
#include <QTest>

#include <deque>
#include <vector>

class ScriptedDialogs : public DialogService {
public:
    struct Call {
        QString kind;  // "information", "okCancel", "warning", "inputBox", "fileDialog"
        QString title;
        QString text;
        QString preset;  // inputBox default text
        FileDialogRequest request;
    };

    struct Answer {
        QString kind;
        bool ok = true;              // okCancel
        QString text;                // inputBox
        FileDialogResult file;       // fileDialog
    };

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
        Answer a{QStringLiteral("fileDialog")};
        a.file.status = FileDialogResult::Status::Accepted;
        a.file.files = QStringList{path};
        m_answers.push_back(a);
    }
    void answerFileCancel()
    {
        Answer a{QStringLiteral("fileDialog")};
        a.file.status = FileDialogResult::Status::Cancelled;
        m_answers.push_back(a);
    }
    void answerFileResult(const FileDialogResult& r)
    {
        Answer a{QStringLiteral("fileDialog")};
        a.file = r;
        m_answers.push_back(a);
    }

    std::vector<Call> calls;
    bool allAnswered() const { return m_answers.empty(); }
    bool unexpected = false;

    void information(QWidget*, const QString& text, const QString& title) override
    {
        take(QStringLiteral("information"), titleOr(title), text);
    }
    bool okCancel(QWidget*, const QString& text, const QString& title) override
    {
        return take(QStringLiteral("okCancel"), titleOr(title), text).ok;
    }
    void warning(QWidget*, const QString& text, const QString& title) override
    {
        take(QStringLiteral("warning"), title, text);
    }
    QString inputBox(QWidget*, const QString& prompt, const QString& title,
                     const QString& defaultText) override
    {
        Call c{QStringLiteral("inputBox"), titleOr(title), prompt, defaultText, {}};
        return take(c).text;
    }
    FileDialogResult fileDialog(const FileDialogRequest& request) override
    {
        Call c{QStringLiteral("fileDialog"), request.title, QString(), QString(), request};
        return take(c).file;
    }

private:
    static QString titleOr(const QString& t) { return t.isEmpty() ? applicationTitle() : t; }

    Answer take(const QString& kind, const QString& title, const QString& text)
    {
        return take(Call{kind, title, text, QString(), {}});
    }

    Answer take(const Call& call)
    {
        calls.push_back(call);
        if (m_answers.empty() || m_answers.front().kind != call.kind) {
            unexpected = true;
            QTest::qFail(qPrintable(QStringLiteral("unexpected dialog %1: %2")
                                        .arg(call.kind, call.text)),
                         __FILE__, __LINE__);
            Answer a{call.kind, false};
            a.file.status = FileDialogResult::Status::Cancelled;
            return a;
        }
        Answer a = m_answers.front();
        m_answers.pop_front();
        return a;
    }

    std::deque<Answer> m_answers;
};
