#include "gui/panes/TextPane.h"

#include <QElapsedTimer>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>
#include <QToolTip>
#include <algorithm>

namespace {

// Qt keeps one separator character per line break; text from outside may carry CR LF, LF,
// lone CR and the Unicode line and paragraph separators, all of which end a line here.
QString toQtText(QString text)
{
    // The common case, LF only (the engine's own output), is converted in place.
    const bool plainLf = !text.contains(QLatin1Char('\r')) && !text.contains(QChar::LineSeparator);
    if (plainLf)
        return text.replace(QLatin1Char('\n'), QChar::ParagraphSeparator);
    QString out;
    out.reserve(text.size());
    const QChar* p = text.constData();
    const QChar* end = p + text.size();
    for (; p != end; ++p) {
        const char16_t c = p->unicode();
        if (c == u'\r') {
            out.append(QChar::ParagraphSeparator);
            if (p + 1 != end && p[1] == u'\n')
                ++p;
        } else if (c == u'\n' || c == 0x2028 || c == 0x2029) {
            out.append(QChar::ParagraphSeparator);
        } else {
            out.append(*p);
        }
    }
    return out;
}

// Where a part of a fill that starts at `from` and takes at most `max` characters ends: behind
// the last line break in it, so that no line shows half of itself for a moment; in a line
// longer than that, never between the two halves of a surrogate pair.
qsizetype fillPartEnd(const QString& text, qsizetype from, qsizetype max)
{
    if (max >= text.size() - from)
        return text.size();
    const qsizetype end = from + std::max<qsizetype>(max, 2);
    const qsizetype cut = text.lastIndexOf(QChar::ParagraphSeparator, end - 1);
    if (cut >= from)
        return cut + 1;
    return text.at(end - 1).isHighSurrogate() ? end - 1 : end;
}

bool needsWholeText(const QKeyEvent& e)
{
    switch (e.key()) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_Meta:
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Home:
        return false;
    case Qt::Key_End:
        return e.modifiers().testFlag(Qt::ControlModifier);
    default:
        return true;
    }
}

}  // namespace

TextPane::TextPane(QWidget* parent, Wrap wrap) : QPlainTextEdit(parent)
{
    setLineWrapMode(wrap == Wrap::None ? QPlainTextEdit::NoWrap : QPlainTextEdit::WidgetWidth);
    if (wrap == Wrap::None)
        setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    else
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    connect(this, &QPlainTextEdit::textChanged, this, [this] {
        m_changedEmitted = true;
        emit changed();
    });
    // Every change of the document, also those that do not reach textChanged (a fill's parts).
    connect(document(), &QTextDocument::contentsChange, this, [this](int position, int, int added) {
        m_utf8 = QByteArray();
        dropEditedMarks(position, added);
    });
}

QFont TextPane::paneFont()
{
    QFont f;
    f.setFamilies({QStringLiteral("ＭＳ ゴシック"), QStringLiteral("MS Gothic"),
                   QStringLiteral("IPAGothic"), QStringLiteral("Noto Sans Mono CJK JP"),
                   QStringLiteral("monospace")});
    f.setStyleHint(QFont::TypeWriter);
    f.setPointSize(9);
    return f;
}

QString TextPane::text() const
{
    ensureFilled();
    return crlfFromRaw(document()->toRawText());
}

QString TextPane::crlfFromRaw(const QString& raw)
{
    // One pass: QString::replace with a longer replacement moves the tail once per match.
    const qsizetype breaks = raw.count(QChar::ParagraphSeparator);
    if (breaks == 0)
        return raw;
    QString out(raw.size() + breaks, Qt::Uninitialized);
    QChar* o = out.data();
    for (const QChar c : raw) {
        if (c == QChar::ParagraphSeparator) {
            *o++ = u'\r';
            *o++ = u'\n';
        } else {
            *o++ = c;
        }
    }
    return out;
}

RawPaneText TextPane::rawText() const
{
    ensureFilled();
    return RawPaneText {document()->toRawText(), &TextPane::crlfFromRaw};
}

QByteArray TextPane::textUtf8() const
{
    ensureFilled();
    // Kept until the text changes: Ctrl+G again after changing only the stylesheet, or saving
    // what was just transformed, takes the document's bytes as they are.
    if (m_utf8.isNull()) {
        QString raw = document()->toRawText();
        raw.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
        m_utf8 = raw.toUtf8();
    }
    return m_utf8;
}

qsizetype TextPane::length() const
{
    ensureFilled();
    // Every block but the last ends in a separator that counts two.
    return qsizetype(document()->characterCount()) - 1 + document()->blockCount() - 1;
}

void TextPane::setText(QString newText)
{
    ensureFilled();  // undo gives back the whole former text
    const QString qtText = toQtText(std::move(newText));
    replaceRange(0, document()->characterCount() - 1, qtText, true);
    QTextCursor c = textCursor();
    c.setPosition(0);
    setTextCursor(c);
}

void TextPane::setTextWithoutUndo(QString newText)
{
    dropFill();
    QString qtText = toQtText(std::move(newText));
    m_changedEmitted = false;
    if (qtText.size() <= kFillChunk) {
        setPlainText(qtText);
    } else {
        // The start at once, cut at a line break, the rest from the event loop. Nothing of it
        // goes into the undo history; the pane's own history starts when the text is whole.
        m_fill = std::move(qtText);
        document()->setUndoRedoEnabled(false);
        // Scroll bars that leave room past the end need no layout of the last lines each time
        // the text grows; with long lines that layout costs more than the filling itself.
        m_centerBeforeFill = centerOnScroll();
        setCenterOnScroll(true);
        m_fillPos = fillPartEnd(m_fill, 0, kFillChunk);
        setPlainText(m_fill.first(m_fillPos));
        scheduleFill();
    }
    if (!m_changedEmitted)
        emit changed();
    QTextCursor c = textCursor();
    c.setPosition(0);
    setTextCursor(c);
}

bool TextPane::fillStep(qsizetype maxChars)
{
    if (!isFilling())
        return true;
    const qsizetype n = fillPartEnd(m_fill, m_fillPos, maxChars) - m_fillPos;
    {
        const QSignalBlocker quiet(this);  // the text was announced as a whole already
        QTextCursor end(document());
        end.movePosition(QTextCursor::End);
        end.insertText(m_fill.sliced(m_fillPos, n));
    }
    m_fillPos += n;
    if (isFilling())
        return false;
    endFill();
    return true;
}

void TextPane::endFill()
{
    m_fill = QString();
    m_fillPos = 0;
    document()->setUndoRedoEnabled(true);
    setCenterOnScroll(m_centerBeforeFill);
}

void TextPane::scheduleFill()
{
    if (m_fillScheduled)
        return;
    m_fillScheduled = true;
    QTimer::singleShot(0, this, [this] {
        m_fillScheduled = false;
        // About a frame's worth of work a turn: painting and input go on in between.
        QElapsedTimer turn;
        turn.start();
        while (!fillStep(kFillChunk)) {
            if (turn.elapsed() >= 30) {
                scheduleFill();
                return;
            }
        }
    });
}

void TextPane::finishFill()
{
    while (!fillStep(m_fill.size()))
        ;
}

void TextPane::dropFill()
{
    if (isFilling())
        endFill();
}

void TextPane::ensureFilled() const
{
    if (isFilling())
        const_cast<TextPane*>(this)->finishFill();
}

void TextPane::replaceRange(int from, int to, const QString& qtText, bool forceChanged)
{
    m_changedEmitted = false;
    const QString raw = (to > from) ? document()->toRawText() : QString();
    const QStringView old = (to > from) ? QStringView(raw).mid(from, to - from) : QStringView();
    // Only the part that really differs is replaced, so that undo, scrolling and speed survive.
    qsizetype prefix = 0;
    const qsizetype maxCommon = std::min(old.size(), qtText.size());
    while (prefix < maxCommon && old[prefix] == qtText[prefix])
        ++prefix;
    qsizetype suffix = 0;
    while (suffix < maxCommon - prefix
           && old[old.size() - 1 - suffix] == qtText[qtText.size() - 1 - suffix])
        ++suffix;
    if (prefix + suffix < old.size() || prefix + suffix < qtText.size()) {
        QTextCursor c(document());
        c.beginEditBlock();
        c.setPosition(from + int(prefix));
        c.setPosition(to - int(suffix), QTextCursor::KeepAnchor);
        c.insertText(qtText.mid(prefix, qtText.size() - prefix - suffix));
        c.endEditBlock();
        // Qt adds text typed right behind an inserted text to that insertion's undo step, also
        // when the insertion was a command's: Ctrl+Z after a snippet and a few typed letters
        // would take the snippet away too. A document that counts as unmodified merges nothing
        // into its last step (the panes' changed flags are the program's own).
        document()->setModified(false);
    }
    if (forceChanged && !m_changedEmitted)
        emit changed();
}

qsizetype TextPane::selStart() const
{
    ensureFilled();
    const int pos = textCursor().selectionStart();
    const QTextBlock block = document()->findBlock(pos);
    return qsizetype(pos) + (block.isValid() ? block.blockNumber() : 0);
}

int TextPane::toQtPosition(qsizetype crlfPos) const
{
    if (crlfPos <= 0)
        return 0;
    const QTextDocument* doc = document();
    // The block whose CR LF start is the last one at or before crlfPos.
    int lo = 0, hi = doc->blockCount() - 1;
    while (lo < hi) {
        const int mid = lo + (hi - lo + 1) / 2;
        const QTextBlock b = doc->findBlockByNumber(mid);
        if (qsizetype(b.position()) + mid <= crlfPos)
            lo = mid;
        else
            hi = mid - 1;
    }
    const QTextBlock b = doc->findBlockByNumber(lo);
    const qsizetype inBlock = crlfPos - (qsizetype(b.position()) + lo);
    // A position inside or past the line break lands at the end of the line.
    const int lineLength = b.length() - 1;
    return b.position() + int(std::min<qsizetype>(inBlock, lineLength));
}

void TextPane::setSelStart(qsizetype pos)
{
    ensureFilled();
    QTextCursor c = textCursor();
    c.setPosition(toQtPosition(pos));
    setTextCursor(c);
}

TextPane::CaretContext TextPane::caretContext() const
{
    ensureFilled();
    const int pos = textCursor().selectionStart();
    const QTextBlock block = document()->findBlock(pos);
    CaretContext ctx;
    const qsizetype lineStart = qsizetype(block.position()) + block.blockNumber();
    ctx.text = block.text();
    ctx.caret = pos - block.position();
    ctx.offset = lineStart;
    if (block.blockNumber() > 0) {
        ctx.text.prepend(QLatin1String("\r\n"));
        ctx.caret += 2;
        ctx.offset -= 2;
    }
    return ctx;
}

void TextPane::applyEdit(const TextEdit& edit)
{
    ensureFilled();
    const int from = toQtPosition(edit.position);
    const int to = toQtPosition(edit.position + edit.removed);
    replaceRange(from, to, toQtText(edit.inserted), true);
    if (edit.setCaret) {
        setSelStart(edit.caret);
    } else {
        QTextCursor c = textCursor();
        c.setPosition(0);
        setTextCursor(c);
    }
}

void TextPane::keyPressEvent(QKeyEvent* e)
{
    // Every key but moving about in what is there works on the whole text: Ctrl+A and Ctrl+C
    // take all of it, typing lands in it, Ctrl+End goes to its real end.
    if (needsWholeText(*e))
        ensureFilled();
    const bool enter = e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter;
    const Qt::KeyboardModifiers mods = e->modifiers() & ~(Qt::KeypadModifier | Qt::ShiftModifier);
    if (enter && mods == Qt::NoModifier) {
        if (m_enterConsumed) {
            e->accept();
            emit enterPressed();
            return;
        }
        // Shift+Enter would put a Unicode line separator into the text; a line break it is.
        textCursor().insertBlock();
        ensureCursorVisible();
        e->accept();
        return;
    }
    QPlainTextEdit::keyPressEvent(e);
}

void TextPane::inputMethodEvent(QInputMethodEvent* e)
{
    ensureFilled();
    QPlainTextEdit::inputMethodEvent(e);
}

void TextPane::contextMenuEvent(QContextMenuEvent* e)
{
    ensureFilled();
    QPlainTextEdit::contextMenuEvent(e);
}

void TextPane::insertFromMimeData(const QMimeData* source)
{
    ensureFilled();
    if (source && source->hasText()) {
        QTextCursor c = textCursor();
        c.insertText(toQtText(source->text()));
        setTextCursor(c);
        ensureCursorVisible();
        return;
    }
    QPlainTextEdit::insertFromMimeData(source);
}

// ---- marks and jumps ------------------------------------------------------------------------

void TextPane::setLineMarks(const QList<LineMark>& marks)
{
    ensureFilled();
    m_marks.clear();
    const int last = document()->blockCount();
    for (const LineMark& m : marks) {
        if (m.line < 1 || m.line > last)
            continue;
        QTextCursor at(document()->findBlockByNumber(int(m.line - 1)));
        m_marks.push_back({at, m.kind, m.tooltip});
    }
    showMarks();
}

void TextPane::clearLineMarks()
{
    m_marks.clear();
    m_jumpLine = QTextCursor();
    showMarks();
}

QList<LineMark> TextPane::lineMarks() const
{
    QList<LineMark> out;
    for (const PlacedMark& m : m_marks)
        out.push_back({m.at.blockNumber() + 1, m.kind, m.tooltip});
    return out;
}

void TextPane::dropEditedMarks(int position, int added)
{
    if (m_marks.isEmpty() && m_jumpLine.isNull())
        return;
    const int first = document()->findBlock(position).blockNumber();
    const int last = document()->findBlock(position + added).blockNumber();
    const qsizetype before = m_marks.size();
    m_marks.removeIf([&](const PlacedMark& m) {
        const int b = m.at.blockNumber();
        return b >= first && b <= last;
    });
    const bool jumpEdited = !m_jumpLine.isNull() && m_jumpLine.blockNumber() >= first
        && m_jumpLine.blockNumber() <= last;
    if (jumpEdited)
        m_jumpLine = QTextCursor();
    if (jumpEdited || m_marks.size() != before)
        showMarks();
}

void TextPane::showMarks()
{
    QList<QTextEdit::ExtraSelection> shown;
    shown.reserve(m_marks.size() + 1);
    for (const PlacedMark& m : m_marks) {
        QTextEdit::ExtraSelection s;
        s.cursor = m.at;
        s.cursor.clearSelection();
        s.format.setBackground(m.kind == LineMark::Error ? QColor(255, 214, 214)
                                                         : QColor(255, 236, 196));
        s.format.setProperty(QTextFormat::FullWidthSelection, true);
        s.format.setToolTip(m.tooltip);
        shown.push_back(s);
    }
    if (!m_jumpLine.isNull()) {
        QTextEdit::ExtraSelection s;
        s.cursor = m_jumpLine;
        s.cursor.clearSelection();
        s.format.setBackground(palette().color(QPalette::Highlight).lighter(160));
        s.format.setProperty(QTextFormat::FullWidthSelection, true);
        shown.push_back(s);
    }
    setExtraSelections(shown);
}

bool TextPane::event(QEvent* e)
{
    if (e->type() == QEvent::ToolTip && !m_marks.isEmpty()) {
        auto* help = static_cast<QHelpEvent*>(e);
        const int block = cursorForPosition(viewport()->mapFrom(this, help->pos())).blockNumber();
        QStringList tips;
        for (const PlacedMark& m : m_marks)
            if (m.at.blockNumber() == block)
                tips << m.tooltip;
        if (!tips.isEmpty()) {
            QToolTip::showText(help->globalPos(), tips.join(QLatin1Char('\n')), this);
            return true;
        }
        QToolTip::hideText();
    }
    return QPlainTextEdit::event(e);
}

void TextPane::goToLine(qsizetype line, qsizetype column)
{
    ensureFilled();
    const int lines = document()->blockCount();
    const int number = int(std::clamp<qsizetype>(line, 1, lines)) - 1;
    const QTextBlock block = document()->findBlockByNumber(number);
    const qsizetype inLine = std::clamp<qsizetype>(column - 1, 0, block.length() - 1);
    QTextCursor c(document());
    c.setPosition(block.position() + int(inLine));
    setTextCursor(c);
    m_jumpLine = QTextCursor(block);
    showMarks();
    centerCursor();
    setFocus(Qt::OtherFocusReason);
    // The view that asked may take the focus back while its click ends.
    QTimer::singleShot(0, this, [this] { setFocus(Qt::OtherFocusReason); });
}
