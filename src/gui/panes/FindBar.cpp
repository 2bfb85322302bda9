/*
 * Puts a find and replace bar over the top right corner of a view and runs its searches. FindBar
 * holds the fields and turns key presses and clicks into calls on a SearchBackEnd. PaneSearch is
 * the back end for a TextPane and drives Scintilla through messages, with positions counted in
 * UTF-8 bytes. Stepping and replacing share the component's search target: search() sets it and
 * replaceTarget() consumes it, so the two must follow each other directly. Marking takes another
 * path, where allMatches scans copied text and PaneSearch draws an indicator over each range.
 */
#include "gui/panes/FindBar.h"

#include "gui/panes/TextPane.h"

#include <QApplication>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

using B = QsciScintillaBase;
// The PaneSearch constructor styles this indicator and markAll clears and fills it. Marks that
// other code drew with the same number would be wiped by the next markAll.
constexpr int kFoundIndicator = 9;

// UTF-8 bytes of a stretch of UTF-16 (a surrogate pair counts four).
qsizetype utf8Size(QStringView s)
{
    // The high half of a surrogate pair carries all four bytes and the low half none, so a stretch
    // must not begin or end inside a pair. For example "aé日" gives 1 + 2 + 3 = 6.
    qsizetype n = 0;
    for (const QChar c : s) {
        const char16_t u = c.unicode();
        n += u < 0x80 ? 1 : u < 0x800 ? 2 : QChar::isHighSurrogate(u) ? 4 : QChar::isLowSurrogate(u) ? 0 : 3;
    }
    return n;
}

// Every match as the component's own search finds them one after the other (line by line, no
// match across a line break), with one compiled expression over long stretches of whole
// lines: the component compiles its expression again for each match and walks every line
// through an iterator (a second for 37,000 matches in 50 MB).
std::vector<std::pair<long, long>> allMatches(const TextPane* pane, const QString& pattern,
                                              const SearchBackEnd::Options& options)
{
    std::vector<std::pair<long, long>> found;
    QRegularExpression::PatternOptions reOptions = QRegularExpression::MultilineOption;
    if (!options.matchCase)
        reOptions |= QRegularExpression::CaseInsensitiveOption;
    // Plain text is escaped so that both kinds of search run through one expression: "a.b" then
    // matches the dot literally.
    const QRegularExpression re(
        options.regex ? pattern : QRegularExpression::escape(pattern), reOptions);
    // An expression still being typed, such as "(", is not valid and counts as no matches.
    if (!re.isValid())
        return found;
    const bool wholeWord = options.wholeWord && !options.regex;  // as the component does
    constexpr long kStretch = 4 << 20;
    // Converted from UTF-8, the text is valid: checking it again for every match would cost
    // the whole stretch each time.
    constexpr auto kValid = QRegularExpression::DontCheckSubjectStringMatchOption;
    const long length = pane->SendScintilla(B::SCI_GETLENGTH);
    for (long from = 0; from < length;) {
        long to = std::min(length, from + kStretch);
        // Moves the end of the stretch to the start of the line after the one holding byte to - 1,
        // so no line is cut in two. If the end already is a line start, it stays where it is.
        if (to < length)
            to = pane->SendScintilla(B::SCI_POSITIONFROMLINE,
                                     pane->SendScintilla(B::SCI_LINEFROMPOSITION, to - 1) + 1);
        // Guarantees progress: if no later line start was found, the rest of the text becomes the
        // last stretch.
        if (to <= from)
            to = length;
        // A copy: reading in place could move the buffer's gap.
        QByteArray bytes(to - from + 1, Qt::Uninitialized);
        // Scintilla writes a terminating zero after the text, hence the extra byte in the buffer
        // and the chop afterwards.
        pane->SendScintilla(B::SCI_GETTEXTRANGE, from, to, bytes.data());
        bytes.chop(1);
        const QString text = QString::fromUtf8(bytes);
        // Equal sizes mean one byte for each UTF-16 unit, so offsets can be used as byte positions
        // without counting.
        const bool ascii = text.size() == bytes.size();
        // Byte position of a UTF-16 offset, walking forwards from the last one asked.
        qsizetype knownChar = 0;
        long knownByte = from;
        // Counts just the part since the previous call, which keeps the conversion linear over a
        // stretch. Offsets must therefore never decrease between calls.
        const auto byteAt = [&](qsizetype at) {
            if (ascii)
                return from + long(at);
            knownByte += long(utf8Size(QStringView(text).mid(knownChar, at - knownChar)));
            knownChar = at;
            return knownByte;
        };
        for (qsizetype offset = 0; offset <= text.size();) {
            QRegularExpressionMatch m = re.match(text, offset, QRegularExpression::NormalMatch, kValid);
            if (!m.hasMatch())
                break;
            qsizetype start = m.capturedStart();
            qsizetype end = m.capturedEnd();
            const qsizetype lineEnd = text.indexOf(u'\n', start);
            if (lineEnd >= 0 && end > lineEnd) {
                // Across a line break: what the line alone holds from here on.
                const QStringView line = QStringView(text).left(lineEnd);
                // Matching again on the text cut at the line break finds a shorter match if there
                // is one. With "b\s*" on "ab", two line breaks and "cd", the first match is 1 to 4
                // and the break is at 2, so the retry gives 1 to 2. With "b\s*c" the retry fails
                // and the scan goes on behind the break.
                m = re.match(line, start, QRegularExpression::NormalMatch, kValid);
                if (!m.hasMatch()) {
                    offset = lineEnd + 1;
                    continue;
                }
                start = m.capturedStart();
                end = m.capturedEnd();
            }
            if (wholeWord && !text::isWholeWord(text, start, end)) {
                offset = text::nextWordStart(text, start);
                continue;
            }
            // Converted in a statement of its own because byteAt needs the start before the end,
            // and the evaluation order of function arguments is not fixed.
            const long startByte = byteAt(start);
            found.emplace_back(startByte, byteAt(end));
            // An empty match moves on by one character.
            offset = end > start ? end : end + (end < text.size() && text[end].isHighSurrogate() ? 2 : 1);
        }
        from = to;
    }
    return found;
}

// The pane's own search, through the component: what the pane finds, replaces and marks.
class PaneSearch final : public SearchBackEnd {
public:
    explicit PaneSearch(TextPane* pane) : m_pane(pane)
    {
        m_pane->SendScintilla(B::SCI_INDICSETSTYLE, kFoundIndicator, B::INDIC_ROUNDBOX);
        // Scintilla colours are written blue, green, red, so this is red 255, green 192, blue 0.
        m_pane->SendScintilla(B::SCI_INDICSETFORE, kFoundIndicator, 0x00c0ff);
    }

    QWidget* view() const override { return m_pane; }
    QRect area() const override { return m_pane->viewport()->geometry(); }

    // A selection that spans lines gives an empty string, which makes FindBar::open keep the
    // pattern already in the field.
    QString selectionInLine() const override
    {
        const long from = m_pane->SendScintilla(B::SCI_GETSELECTIONSTART);
        const long to = m_pane->SendScintilla(B::SCI_GETSELECTIONEND);
        if (from != to
            && m_pane->SendScintilla(B::SCI_LINEFROMPOSITION, from)
                == m_pane->SendScintilla(B::SCI_LINEFROMPOSITION, to))
            return m_pane->textRange(from, to);
        return {};
    }

    bool findNext(const QString& pattern, const Options& options, bool backwards) override
    {
        const long length = m_pane->SendScintilla(B::SCI_GETLENGTH);
        const long selFrom = m_pane->SendScintilla(B::SCI_GETSELECTIONSTART);
        const long selTo = m_pane->SendScintilla(B::SCI_GETSELECTIONEND);
        const QByteArray p = pattern.toUtf8();
        // Searches from the selection to the end of the text in the chosen direction, then wraps
        // round. With 100 bytes and 40 to 45 selected, forwards looks at 45 to 100 and then 0 to
        // 45; backwards looks at 40 down to 0 and then 100 down to 40. The second range includes
        // the selection, so a sole match is found again.
        auto found = backwards ? search(p, options, selFrom, 0) : search(p, options, selTo, length);
        if (found.first < 0)
            found = backwards ? search(p, options, length, selFrom) : search(p, options, 0, selTo);
        if (found.first < 0)
            return false;
        m_pane->SendScintilla(B::SCI_SETSEL, found.first, found.second);
        m_pane->SendScintilla(B::SCI_SCROLLRANGE, found.first, found.second);
        return true;
    }

    void keepClearOf(const QRect& bar) override
    {
        const long from = m_pane->SendScintilla(B::SCI_GETSELECTIONSTART);
        const long to = m_pane->SendScintilla(B::SCI_GETSELECTIONEND);
        const QRect area = m_pane->viewport()->geometry();
        // The bar's geometry is relative to the pane, while Scintilla's points are relative to the
        // viewport; both must be in one system before they are compared.
        const QRect over = bar.translated(-area.topLeft());  // in the text's coordinates
        const int x1 = int(m_pane->SendScintilla(B::SCI_POINTXFROMPOSITION, 0, from));
        const int x2 = int(m_pane->SendScintilla(B::SCI_POINTXFROMPOSITION, 0, to));
        const int y = int(m_pane->SendScintilla(B::SCI_POINTYFROMPOSITION, 0, from));
        const int lh = std::max(1, int(m_pane->SendScintilla(B::SCI_TEXTHEIGHT, 0)));
        // x2 is the first pixel behind the match, hence the - 1. The max keeps the rectangle at
        // least one pixel wide when the match is empty or ends further left on a later line.
        if (!QRect(QPoint(x1, y), QPoint(std::max(x1, x2 - 1), y + lh - 1)).intersects(over))
            return;
        // Lines down below the bar when there are lines above to show; else the text to the
        // left of the bar, when the match still fits there.
        const int rows = (over.bottom() + 1 - y + lh - 1) / lh;
        if (m_pane->SendScintilla(B::SCI_GETFIRSTVISIBLELINE) >= rows) {
            m_pane->SendScintilla(B::SCI_LINESCROLL, 0, -rows);
            return;
        }
        int textLeft = int(m_pane->SendScintilla(B::SCI_GETMARGINLEFT));
        for (int m = 0; m < int(m_pane->SendScintilla(B::SCI_GETMARGINS)); ++m)
            textLeft += int(m_pane->SendScintilla(B::SCI_GETMARGINWIDTHN, m));
        const int shift = x2 - over.left() + 2 * lh;
        if (x1 - shift >= textLeft)
            m_pane->SendScintilla(B::SCI_SETXOFFSET,
                                  m_pane->SendScintilla(B::SCI_GETXOFFSET) + shift);
    }

    bool canReplace() const override { return true; }

    void replaceSelected(const QString& pattern, const Options& options,
                         const QString& with) override
    {
        const long selFrom = m_pane->SendScintilla(B::SCI_GETSELECTIONSTART);
        const long selTo = m_pane->SendScintilla(B::SCI_GETSELECTIONEND);
        // Searching within the selection checks that it is exactly one match and also sets the
        // target, and for an expression the groups, that replaceTarget uses. Anything else
        // selected is left untouched.
        const auto found = search(pattern.toUtf8(), options, selFrom, selTo);
        if (found.first == selFrom && found.second == selTo && selFrom != selTo) {
            m_pane->SendScintilla(B::SCI_BEGINUNDOACTION);
            const long n = replaceTarget(options, with.toUtf8());
            m_pane->SendScintilla(B::SCI_ENDUNDOACTION);
            // The caret goes behind the inserted text, so the search that follows in
            // FindBar::replaceNext does not find a match inside the replacement.
            m_pane->SendScintilla(B::SCI_SETSEL, selFrom + n, selFrom + n);
            m_pane->reportEdits();
        }
    }

    qsizetype replaceAll(const QString& pattern, const Options& options,
                         const QString& with) override
    {
        const QByteArray p = pattern.toUtf8();
        const QByteArray w = with.toUtf8();
        qsizetype count = 0;
        long from = 0;
        // Groups all replacements into one undo step; both ways out of the loop reach the matching
        // end call.
        m_pane->SendScintilla(B::SCI_BEGINUNDOACTION);
        for (;;) {
            // The length is read again on each pass because replacements change it.
            const auto found = search(p, options, from, m_pane->SendScintilla(B::SCI_GETLENGTH));
            if (found.first < 0)
                break;
            const long n = replaceTarget(options, w);
            ++count;
            // Continues behind the replacement, so inserted text is not searched again. Replacing
            // "a" with "aa" in "aba" changes position 0, goes on at 2, changes position 3 and
            // stops with "aabaa" and a count of 2.
            from = found.first + n;
            // An empty match moves on by one character.
            if (found.first == found.second) {
                if (from >= m_pane->SendScintilla(B::SCI_GETLENGTH))
                    break;
                // Steps over a whole character, since adding one byte could land inside a
                // multibyte one.
                from = m_pane->SendScintilla(B::SCI_POSITIONAFTER, from);
            }
        }
        m_pane->SendScintilla(B::SCI_ENDUNDOACTION);
        m_pane->reportEdits();
        return count;
    }

    qsizetype markAll(const QString& pattern, const Options& options) override
    {
        const long length = m_pane->SendScintilla(B::SCI_GETLENGTH);
        // The clear and fill messages act on the current indicator, so it has to be chosen first.
        // Old marks go even when the pattern is empty, which makes an empty pattern the way to
        // remove them.
        m_pane->SendScintilla(B::SCI_SETINDICATORCURRENT, kFoundIndicator);
        m_pane->SendScintilla(B::SCI_INDICATORCLEARRANGE, 0, length);
        const auto found = pattern.isEmpty() ? std::vector<std::pair<long, long>>()
                                             : allMatches(m_pane, pattern, options);
        for (const auto& [from, to] : found)
            m_pane->SendScintilla(B::SCI_INDICATORFILLRANGE, from, to - from);
        return qsizetype(found.size());
    }

private:
    static int searchFlags(const Options& options)
    {
        int flags = 0;
        if (options.matchCase)
            flags |= B::SCFIND_MATCHCASE;
        if (options.wholeWord)
            flags |= B::SCFIND_WHOLEWORD;
        // The second flag picks the C++ regular expression engine and has effect only together
        // with the first.
        if (options.regex)
            flags |= B::SCFIND_REGEXP | B::SCFIND_CXX11REGEX;
        return flags;
    }

    // The match in [from, to) (backwards when from > to): its range, or start -1.
    std::pair<long, long> search(const QByteArray& pattern, const Options& options, long from,
                                 long to) const
    {
        if (pattern.isEmpty())
            return {-1, -1};
        // A successful search shrinks the target to the match, which is why its end can be read
        // back below and why replaceTarget needs no range.
        m_pane->SendScintilla(B::SCI_SETSEARCHFLAGS, searchFlags(options));
        m_pane->SendScintilla(B::SCI_SETTARGETRANGE, from, to);
        const long at =
            m_pane->SendScintilla(B::SCI_SEARCHINTARGET, pattern.size(), pattern.constData());
        if (at < 0)
            return {-1, -1};
        return {at, m_pane->SendScintilla(B::SCI_GETTARGETEND)};
    }

    long replaceTarget(const Options& options, const QByteArray& with)
    {
        // The expression variant expands group references such as \1 in the replacement. The
        // result is the number of bytes inserted, which callers use to find the position behind
        // it.
        const int msg = options.regex ? B::SCI_REPLACETARGETRE : B::SCI_REPLACETARGET;
        return m_pane->SendScintilla(msg, with.size(), with.constData());
    }

    TextPane* m_pane;
};

}  // namespace

FindBar::FindBar(TextPane* pane) : FindBar(std::make_unique<PaneSearch>(pane))
{ }

FindBar::~FindBar() = default;

// The base class reads the view before the pointer is moved. m_view is then taken from m_searcher,
// so m_searcher must be declared before m_view. The bar owns the back end, and the view owns the
// bar as its parent.
FindBar::FindBar(std::unique_ptr<SearchBackEnd> searcher)
    : QFrame(searcher->view()), m_searcher(std::move(searcher)), m_view(m_searcher->view())
{
    setFrameShape(QFrame::StyledPanel);
    setAutoFillBackground(true);
    auto* rows = new QVBoxLayout(this);
    rows->setContentsMargins(4, 4, 4, 4);
    rows->setSpacing(2);

    auto* findRow = new QHBoxLayout;
    m_find = new QLineEdit(this);
    m_find->setPlaceholderText(QStringLiteral("検索"));
    auto* prev = new QToolButton(this);
    prev->setText(QStringLiteral("↑"));
    prev->setToolTip(QStringLiteral("前を検索 (Shift+F3)"));
    auto* next = new QToolButton(this);
    next->setText(QStringLiteral("↓"));
    next->setToolTip(QStringLiteral("次を検索 (F3)"));
    auto* close = new QToolButton(this);
    close->setText(QStringLiteral("×"));
    findRow->addWidget(m_find, 1);
    findRow->addWidget(prev);
    findRow->addWidget(next);
    findRow->addWidget(close);
    rows->addLayout(findRow);

    m_replaceRow = new QWidget(this);
    auto* replaceRow = new QHBoxLayout(m_replaceRow);
    replaceRow->setContentsMargins(0, 0, 0, 0);
    m_replace = new QLineEdit(m_replaceRow);
    m_replace->setPlaceholderText(QStringLiteral("置換後の文字列"));
    auto* one = new QPushButton(QStringLiteral("置換"), m_replaceRow);
    auto* all = new QPushButton(QStringLiteral("すべて置換"), m_replaceRow);
    replaceRow->addWidget(m_replace, 1);
    replaceRow->addWidget(one);
    replaceRow->addWidget(all);
    rows->addWidget(m_replaceRow);

    auto* optionRow = new QHBoxLayout;
    m_case = new QCheckBox(QStringLiteral("大文字と小文字を区別"), this);
    m_word = new QCheckBox(QStringLiteral("単語単位"), this);
    m_regex = new QCheckBox(QStringLiteral("正規表現"), this);
    m_message = new QLabel(this);
    optionRow->addWidget(m_case);
    optionRow->addWidget(m_word);
    optionRow->addWidget(m_regex);
    optionRow->addWidget(m_message, 1);
    rows->addLayout(optionRow);

    connect(prev, &QToolButton::clicked, this, [this] { findNext(true); });
    connect(next, &QToolButton::clicked, this, [this] { findNext(); });
    connect(one, &QPushButton::clicked, this, [this] { replaceNext(); });
    connect(all, &QPushButton::clicked, this, [this] { replaceAll(); });
    connect(close, &QToolButton::clicked, this, [this] { dismiss(); });
    m_view->installEventFilter(this);
    // Has to come after all child widgets are made, as a widget added later would not be filtered.
    // The view and the bar's own widgets thus share one eventFilter, which tells them apart by the
    // watched object.
    for (QWidget* w : findChildren<QWidget*>())
        w->installEventFilter(this);
    m_find->setAccessibleName(QStringLiteral("検索する文字列"));
    m_replace->setAccessibleName(QStringLiteral("置換後の文字列"));
    prev->setAccessibleName(prev->toolTip());
    next->setAccessibleName(next->toolTip());
    close->setAccessibleName(QStringLiteral("検索バーを閉じる"));
    hide();
}

// Qt passes a key that a child ignores on to its parent. Accepting it here stops it from reaching
// the view, where it could edit the text.
void FindBar::keyPressEvent(QKeyEvent* e)
{
    e->accept();
}

void FindBar::moveFocus(bool forward)
{
    QList<QWidget*> chain;
    // Visibility is asked relative to the bar, so the fields of a hidden replace row drop out of
    // the cycle.
    for (QWidget* w : findChildren<QWidget*>())
        if (w->isVisibleTo(this) && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus))
            chain << w;
    if (chain.isEmpty())
        return;
    const qsizetype at = chain.indexOf(QApplication::focusWidget());
    const qsizetype n = chain.size();
    // Adding n - 1 steps back without going negative: with 8 widgets, back from 0 gives 7 and
    // forward from 7 gives 0. Focus outside the chain starts at the first widget.
    const qsizetype to = at < 0 ? 0 : (at + (forward ? 1 : n - 1)) % n;
    chain[to]->setFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
}

void FindBar::setPattern(const QString& pattern, Options options)
{
    m_find->setText(pattern);
    m_case->setChecked(options.matchCase);
    m_word->setChecked(options.wholeWord);
    m_regex->setChecked(options.regex);
}

void FindBar::setReplacement(const QString& text) { m_replace->setText(text); }

void FindBar::open(bool withReplace)
{
    const QString selected = m_searcher->selectionInLine();
    if (!selected.isEmpty())
        m_find->setText(selected);
    // The row is shown or hidden before the size is adjusted and the bar placed, because its
    // height depends on it.
    m_replaceRow->setVisible(withReplace && m_searcher->canReplace());
    m_message->clear();
    adjustSize();
    place();
    show();
    raise();
    m_find->setFocus();
    m_find->selectAll();
}

void FindBar::dismiss()
{
    hide();
    m_view->setFocus();
}

void FindBar::place()
{
    const QRect area = m_searcher->area();
    // At least 360 pixels wide, but never wider than the area. QRect::right() is the last pixel
    // inside, hence the + 1: in an area from 0 to 799, a bar of 360 starts at 440.
    const int w = std::min(std::max(sizeHint().width(), 360), area.width());
    setGeometry(area.right() - w + 1, area.top(), w, sizeHint().height());
}

FindBar::Options FindBar::options() const
{
    // Filled by position, so the order must match the fields of Options.
    return {m_case->isChecked(), m_word->isChecked(), m_regex->isChecked()};
}

void FindBar::report(const QString& message) { m_message->setText(message); }

QString FindBar::message() const
{
    return m_message->text();
}

bool FindBar::findNext(bool backwards)
{
    const QString pattern = m_find->text();
    // An empty pattern is reported as not found without asking the back end.
    if (pattern.isEmpty() || !m_searcher->findNext(pattern, options(), backwards)) {
        report(QStringLiteral("見つかりません"));
        return false;
    }
    report(QString());
    // F3 also works while the bar is hidden, and then there is nothing to move the match away
    // from.
    if (isVisible())
        m_searcher->keepClearOf(geometry());
    return true;
}

// Replaces the selection if it is a match, then selects the next one. The first press on unrelated
// text therefore just finds. The result tells whether another match was found, not whether
// anything was replaced.
bool FindBar::replaceNext()
{
    if (m_searcher->canReplace() && !m_find->text().isEmpty())
        m_searcher->replaceSelected(m_find->text(), options(), m_replace->text());
    return findNext();
}

qsizetype FindBar::replaceAll()
{
    if (!m_searcher->canReplace())
        return 0;
    const qsizetype count = m_searcher->replaceAll(m_find->text(), options(), m_replace->text());
    report(QStringLiteral("%1 件置換しました").arg(count));
    return count;
}

qsizetype FindBar::findAll()
{
    const qsizetype count = m_searcher->markAll(m_find->text(), options());
    report(QStringLiteral("%1 件").arg(count));
    return count;
}

bool FindBar::eventFilter(QObject* watched, QEvent* e)
{
    // The event is not consumed, so the view still handles its own resize.
    if (watched == m_view && e->type() == QEvent::Resize && isVisible())
        place();
    // Qt sends ShortcutOverride before a key can trigger a shortcut; accepting it makes the key
    // arrive as a KeyPress instead. The branches below claim the key at the first event and act at
    // the second, so each action runs once.
    if (e->type() != QEvent::KeyPress && e->type() != QEvent::ShortcutOverride)
        return false;
    auto* k = static_cast<QKeyEvent*>(e);
    // Keys from the number pad carry an extra modifier that would defeat the exact comparisons
    // below.
    const Qt::KeyboardModifiers mods = k->modifiers() & ~Qt::KeypadModifier;
    // Tab in the view is left to the view. In the bar it cycles through the widgets, and
    // Shift+Tab, which Qt usually reports as Key_Backtab, goes backwards.
    if (watched != m_view && (k->key() == Qt::Key_Tab || k->key() == Qt::Key_Backtab)
        && !(mods & (Qt::ControlModifier | Qt::AltModifier))) {
        e->accept();
        if (e->type() == QEvent::KeyPress)
            moveFocus(k->key() == Qt::Key_Tab && !mods.testFlag(Qt::ShiftModifier));
        return true;
    }
    // Enter in a field is the bar's own; the line edit would pass it on to the pane.
    if ((k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter)
        && (watched == m_find || watched == m_replace)) {
        e->accept();
        if (e->type() == QEvent::KeyPress) {
            if (watched == m_replace)
                replaceNext();
            else
                findNext(mods.testFlag(Qt::ShiftModifier));
        }
        return true;
    }
    // Chosen before anything is accepted, so keys without an action pass through untouched. Ctrl+H
    // does so when the back end cannot replace, and Escape when it is pressed in the view.
    enum { None, Find, Replace, Next, Previous, Close } action = None;
    if (k->key() == Qt::Key_F && mods == Qt::ControlModifier)
        action = Find;
    else if (k->key() == Qt::Key_H && mods == Qt::ControlModifier && m_searcher->canReplace())
        action = Replace;
    else if (k->key() == Qt::Key_F3 && mods == Qt::NoModifier)
        action = Next;
    else if (k->key() == Qt::Key_F3 && mods == Qt::ShiftModifier)
        action = Previous;
    else if (k->key() == Qt::Key_Escape && watched != m_view && isVisible())
        action = Close;
    if (action == None)
        return false;
    e->accept();
    if (e->type() == QEvent::ShortcutOverride)
        return true;
    switch (action) {
    case Find:
    case Replace:
        open(action == Replace);
        break;
    case Next:
    case Previous:
        // With nothing to search for yet, F3 opens the bar to ask for a pattern.
        if (m_find->text().isEmpty())
            open(false);
        else
            findNext(action == Previous);
        break;
    case Close:
        dismiss();
        break;
    case None:
        break;
    }
    return true;
}
