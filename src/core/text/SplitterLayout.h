// Layout arithmetic of the main window, in twips.
#pragma once

namespace layout {

constexpr double kLeastMargin = 500;   // least split, least distance to the right edge, least W
constexpr double kFrameGap = 40;       // the frame starts this far right of the split
constexpr double kBarShortening = 20;  // the drag bar is this much shorter than the handle
constexpr double kHandleWidth = 150;   // imgSplitter's width, never changed
constexpr double kXslTop = 1920;       // txtXSL's top inside fraBase, never changed
constexpr int kActiveCheckMs = 500;    // tmrActiveCheck's interval

struct Rect {
    double left = 0, top = 0, width = 0, height = 0;
};

// What SizeControls gives every control for a window of outer width W and client height H with
// the split asked at x. Sizes may come out negative for a tiny window: the widget layer skips
// what it cannot apply.
struct Layout {
    double split = 0;  // x after clamping
    Rect txtXML;
    Rect imgSplitter;
    Rect fraBase;
    Rect txtXSL;  // relative to fraBase
    double txtDescriptionWidth = 0;
};

Layout sizeControls(double W, double H, double x);

// Where the drag bar's left edge goes for a mouse at p twips (handle's left edge + mouse x).
double barLeftFor(double W, double p);

// The drag bar at the start of a drag: the handle's width rounded, halved (remainder dropped);
// the handle's height less 20.
Rect dragBarAtStart(const Rect& handle);

// The least outer width of the window.
inline double clampOuterWidth(double W)
{
    return W < kLeastMargin ? kLeastMargin : W;
}

}  // namespace layout
