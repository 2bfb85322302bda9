/*
 * Colours the margin of a stylesheet pane by the share of a profiled run that its lines took.
 * markHotLines sets the pane up on first use, removes the marks of the call before and places new
 * ones. hotLineShade reads a shade back from the markers, so the pane itself holds the state.
 */
#include "gui/insight/HotLines.h"

#include <QColor>
#include <QVariant>

#include <Qsci/qsciscintilla.h>

#include <algorithm>

namespace insight {

namespace {

// A margin and markers of their own, beside the message marks and the line numbers.
constexpr int kMargin = 2;
constexpr int kFirstMarker = 24;
constexpr int kShades = 4;
constexpr int kMarked = 10;

int mask()
{
    int m = 0;
    for (int i = 0; i < kShades; ++i)
        m |= 1 << (kFirstMarker + i);
    return m;
}

void prepare(QsciScintilla* pane)
{
    // The flag lives on the pane as a dynamic property, so a pane gets its margin and marker
    // colours once, however often it is marked.
    if (pane->property("hotLines").toBool())
        return;
    pane->setProperty("hotLines", true);
    static const QColor shades[kShades] = {QColor(0xff, 0xe0, 0xb0), QColor(0xff, 0xc0, 0x70),
                                           QColor(0xf0, 0x90, 0x30), QColor(0xd0, 0x50, 0x10)};
    for (int i = 0; i < kShades; ++i) {
        pane->markerDefine(QsciScintilla::FullRectangle, kFirstMarker + i);
        pane->setMarkerBackgroundColor(shades[i], kFirstMarker + i);
        pane->setMarkerForegroundColor(shades[i], kFirstMarker + i);
    }
    pane->setMarginType(kMargin, QsciScintilla::SymbolMargin);
    pane->setMarginMarkerMask(kMargin, mask());
    pane->setMarginWidth(kMargin, 6);
}

}  // namespace

void clearHotLines(QsciScintilla* pane)
{
    for (int i = 0; i < kShades; ++i)
        pane->markerDeleteAll(kFirstMarker + i);
}

void markHotLines(QsciScintilla* pane, std::vector<std::pair<qsizetype, double>> lines)
{
    prepare(pane);
    clearHotLines(pane);
    std::sort(lines.begin(), lines.end(),
              [](const auto& a, const auto& b) { return a.second > b.second; });
    if (lines.size() > size_t(kMarked))
        lines.resize(kMarked);
    for (const auto& [line, share] : lines) {
        // The cut to ten comes first, so an entry skipped here still uses up a place.
        if (line < 1 || share <= 0)
            continue;
        // A quarter of the run or more is the darkest.
        const int shade = std::clamp(int(share * 4 * kShades), 0, kShades - 1);
        // A share of 0.10 gives int(1.6) = 1, so marker 25; Scintilla counts lines from 0, hence
        // line - 1.
        pane->markerAdd(int(line - 1), kFirstMarker + shade);
    }
}

int hotLineShade(QsciScintilla* pane, qsizetype line)
{
    const unsigned bits = pane->markersAtLine(int(line - 1));
    // Two rules on one line can leave two different markers there; searching from the dark end
    // reports the darker.
    for (int i = kShades - 1; i >= 0; --i)
        if (bits & (1u << (kFirstMarker + i)))
            return i + 1;
    return 0;
}

}  // namespace insight
