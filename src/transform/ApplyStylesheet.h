// Applying the stylesheet pane to the XML pane.
#pragma once

#include "xml/XmlDocument.h"

#include <QByteArray>
#include <QFuture>
#include <QString>

#include <functional>

namespace transform {

struct Outcome {
    // Stopped: the user stopped the run; text is what to tell them. A run that ran out of
    // memory is a Message.
    enum class Kind { Output, Message, Stopped };
    Kind kind = Kind::Message;
    QString text;  // the output, or the message to show
    // The engine objects of the run, freed with the last copy of them; a caller that does
    // not want to wait for that takes them out and drops them elsewhere.
    xml::Leftovers leftovers;
};

// "XMLが読み込めません。" CR LF reason " " line "行 " linepos "文字目" (and the XSL form).
QString parseFailurePart(const QString& heading, const xml::ParseError& error);

QString stoppedMessage();      // "変換を中止しました。"
QString outOfMemoryMessage();  // "メモリが不足したため変換を中止しました。"

// Both texts as UTF-8 (the panes' own fast form). Parse failures of both texts are reported
// together; a failed transformation reports the engine's description alone.
// xslPath: the stylesheet's file, when it has one; relative imports and document() resolve
// against its folder, else against the current folder.
// control: when given, the run can be stopped through it, and a run that exhausted the memory
// budget (its JobScope is the caller's) is reported as such.
Outcome applyStylesheet(const QByteArray& xmlUtf8, const QByteArray& xslUtf8,
                        const QString& xslPath = QString(), xml::JobControl* control = nullptr);

// Shows a modal progress box (label, one button cancelCaption) until work finishes; false
// when the user pressed the button first.
using ProgressWait = std::function<bool(const QString& label, const QString& cancelCaption,
                                        const QFuture<void>& work)>;

// The command Ctrl+G: applyStylesheet on a worker thread (see TransformJob) while the calling
// thread keeps handling its events, so that the window stays painted. No command runs in the
// meantime: user input is held back until the end, and once the run has taken
// kProgressDelayMs, waitWithProgress shows "変換中です…" with "中止". After 中止 the run is
// stopped and the outcome is Stopped, whatever the engine did meanwhile.
Outcome runStylesheet(const QByteArray& xmlUtf8, const QByteArray& xslUtf8, const QString& xslPath,
                      const ProgressWait& waitWithProgress);

constexpr int kProgressDelayMs = 500;

}  // namespace transform
