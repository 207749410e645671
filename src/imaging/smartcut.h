#pragma once

#include <QtGlobal>

#include <vips/vips8>

#include <functional>
#include <vector>

namespace pixvane::imaging {

// Rows [top, top + height) of an image.
struct Strip {
    int top = 0;
    int height = 0;
};

// Smart cut: each strip boundary moves from its planned row to the nearest
// quiet row within a window around it, so that strips part in the gaps
// between lines of text or between pictures, never through them.
//
// A row is quiet when it is (nearly) uniform along its length. A step is the
// difference between a sample (one band of a pixel, alpha included; 16-bit
// images are measured at their 8-bit scale) and the same band of the pixel
// on its right: strong above kStrongEdgeStep levels out of 255, weak above
// kQuietEdgeStep. A quiet row has no strong step and at most one weak step
// in kQuietRowEdgesPer samples. Neighbouring pixels of a gradient background
// differ by a level or two and JPEG's noise in flat areas by a few (its
// ringing a row or two from ink by up to 35), so both stay quiet; ink on
// paper makes strong steps (a single stroke two in each band) and faint ink
// weak ones by the dozen. A boundary lies between two quiet rows. A page
// with a line running down its whole height (a frame) has no quiet row.
inline constexpr int kQuietEdgeStep = 24;
inline constexpr int kStrongEdgeStep = 48;
inline constexpr int kQuietRowEdgesPer = 400;
// The window: the planned row plus or minus this share of the strip height.
inline constexpr double kSmartWindow = 0.15;

// The steps in one row of `width` pixels of `bands` bands in format (as
// libvips lays out a row).
struct RowEdges {
    int weak = 0;   // steps above kQuietEdgeStep (strong ones included)
    int strong = 0; // steps above kStrongEdgeStep
};
RowEdges rowEdges(const void *row, int width, int bands, VipsBandFormat format);
bool isQuietRow(const RowEdges &edges, int width, int bands);
// Whether a row is quiet when the `border` pixels at its left and its right
// are not looked at (a frame, a scroll bar down the side). A border that
// would leave fewer than two pixels is narrowed to leave two.
bool isQuietRowInside(const void *row, int width, int bands, VipsBandFormat format, int border);

// Where the boundary after a strip that starts at row `top` may go: the
// strip ends before row b, lo <= b <= hi, planned b = planned. last: no
// boundary, the strip runs to the end of the image.
struct CutWindow {
    bool last = false;
    int planned = 0;
    int lo = 0;
    int hi = 0;
};

// The boundaries of a cut, strip by strip. Equal parts plan boundaries at
// multiples of ceil(height / count), fixed height at count rows below the
// strip's top; maxHeight > 0 caps every strip (the planned boundary, and
// the window, move up to it). Without smart, each boundary is the planned one;
// with it, a rest no higher than the window joins the last strip (unless the
// cap forbids) instead of making a sliver of its own.
class StripPlanner {
public:
    StripPlanner(int height, bool fixedHeight, int count, int maxHeight, bool smart);

    bool valid() const { return m_step > 0; }
    int height() const { return m_height; }
    // Half the window, in rows.
    int window() const { return m_window; }
    // The most rows a strip and the rows looked at past it may take.
    int maxSpan() const;

    CutWindow next(int top) const;
    // The boundary in w: the row b nearest to the planned one (on a tie the
    // one above) whose row and the row above it are quiet; the planned row
    // when there is none, with *found false. quiet(y) is asked for rows
    // lo - 1 ... hi only.
    int choose(const CutWindow &w, const std::function<bool(int)> &quiet, bool *found) const;

private:
    int m_height = 0;
    bool m_fixed = false;
    int m_step = 0;
    int m_maxHeight = 0;
    bool m_smart = false;
    int m_window = 0;
};

// The strips of a whole image from its quiet rows (one per row); the strip
// numbers (1-based) whose lower boundary found no quiet row go to unquiet.
std::vector<Strip> planStrips(const StripPlanner &planner, const std::vector<bool> &quiet,
                              std::vector<int> *unquiet = nullptr);

// The quiet rows of an image, read top to bottom in one pass, the `border`
// pixels at both sides of each row not looked at. May throw vips::VError.
std::vector<bool> quietRows(const vips::VImage &image, int border = 0);

} // namespace pixvane::imaging
