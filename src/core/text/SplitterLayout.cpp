/*
 * Computes where the controls and the drag bar go from plain numbers, without touching a widget or
 * keeping state; the two clamping functions resolve a too narrow window differently.
 */
#include "core/text/SplitterLayout.h"

#include <cmath>

namespace layout {

Layout sizeControls(double W, double H, double x)
{
    // Both clamps in this order: for W below 1000 the right-hand one wins.
    if (x < kLeastMargin)
        x = kLeastMargin;
    // With W = 800 and x = 100, x becomes 500 above and 300 here.
    if (x > W - kLeastMargin)
        x = W - kLeastMargin;

    Layout l;
    l.split = x;
    l.txtXML.width = x;
    l.imgSplitter.left = x;
    l.fraBase.left = x + kFrameGap;
    l.imgSplitter.width = kHandleWidth;
    // Needs the two widths set above: W = 10000 and x = 4000 give 10000 - (4000 + 150 + 40) =
    // 5810.
    l.fraBase.width = W - (l.txtXML.width + l.imgSplitter.width + kFrameGap);
    l.txtXML.top = 0;
    l.fraBase.top = l.txtXML.top;
    l.txtXML.height = H;
    l.fraBase.height = l.txtXML.height;
    l.imgSplitter.top = l.txtXML.top;
    l.imgSplitter.height = l.txtXML.height;
    l.txtXSL.left = 0;
    l.txtXSL.top = kXslTop;
    l.txtXSL.width = l.fraBase.width;
    l.txtXSL.height = l.fraBase.height - l.txtXSL.top;
    l.txtDescriptionWidth = l.txtXSL.width;
    return l;
}

double barLeftFor(double W, double p)
{
    // Unlike sizeControls, the lower bound wins here when both apply.
    if (p < kLeastMargin)
        return kLeastMargin;
    if (p > W - kLeastMargin)
        return W - kLeastMargin;
    return p;
}

Rect dragBarAtStart(const Rect& handle)
{
    // Whole twips, so that the division below drops the remainder: 151 gives 75.
    const auto width = static_cast<long long>(std::round(handle.width));
    return Rect {handle.left, handle.top, static_cast<double>(width / 2),
                 handle.height - kBarShortening};
}

}  // namespace layout
