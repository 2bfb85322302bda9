// What the commands, the window state and recovery need of a text pane: the classic text-box
// model, whatever widget shows it.
#pragma once

#include <QByteArray>
#include <QString>

// A pane's UTF-8 bytes (LF breaks) as the pane's text reads: every LF becomes CR LF. Runs on
// any thread.
QString crlfFromPaneUtf8(const QByteArray& utf8);

// The text in the pane's own form, taken cheaply on the pane's thread; text() turns it into the
// CR LF form on any thread. A pane keeps either the text itself (`raw`) or its bytes (`utf8`),
// which toText converts.
struct RawPaneText {
    QString raw;
    QByteArray utf8;
    QString (*toText)(const QByteArray& utf8) = nullptr;
    QString text() const { return toText ? toText(utf8) : raw; }
};

class PaneText {
public:
    virtual ~PaneText() = default;

    // The whole text, line breaks as CR LF.
    virtual QString text() const = 0;
    // The whole text as UTF-8 with LF line breaks: what the parser reads.
    virtual QByteArray textUtf8() const = 0;
    // Replaces the whole text (CR LF, LF or lone CR breaks) as one undoable edit, raises the
    // pane's change notification and puts the caret at 0.
    virtual void setText(QString text) = 0;
    // The same for UTF-8 bytes, without a detour through UTF-16.
    virtual void setTextUtf8(QByteArray utf8) = 0;
    virtual RawPaneText rawText() const = 0;
    // Characters in front of the caret (or the selection's start), a line break counting two.
    virtual qsizetype selStart() const = 0;
    virtual void setSelStart(qsizetype pos) = 0;
};

// A pane that is only a string: for commands run without a window, and for tests.
class StringPane : public PaneText {
public:
    explicit StringPane(QString text = {}) { setText(std::move(text)); }

    QString text() const override { return m_text; }
    QByteArray textUtf8() const override
    {
        QString lf = m_text;
        lf.replace(QLatin1String("\r\n"), QLatin1String("\n"));
        return lf.toUtf8();
    }
    void setText(QString text) override
    {
        text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
        text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
        text.replace(QLatin1Char('\n'), QLatin1String("\r\n"));
        m_text = std::move(text);
        m_selStart = 0;
        ++m_changes;
    }
    void setTextUtf8(QByteArray utf8) override { setText(QString::fromUtf8(utf8)); }
    RawPaneText rawText() const override { return RawPaneText {m_text, {}, nullptr}; }
    qsizetype selStart() const override { return m_selStart; }
    void setSelStart(qsizetype pos) override
    {
        m_selStart = qBound<qsizetype>(0, pos, m_text.size());
    }

    // How often the text was set.
    int changes() const { return m_changes; }

private:
    QString m_text;
    qsizetype m_selStart = 0;
    int m_changes = 0;
};
