#include "imaging/smartcut.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

using vips::VImage;

namespace pixvane::imaging {

namespace {

// Samples whose step to the same band of the pixel on their right exceeds
// `weak` (and `strong`).
template <typename T, typename D>
RowEdges countSteps(const T *p, int samples, int bands, D weak, D strong)
{
    RowEdges edges;
    for (int i = 0; i < samples; ++i) {
        const D d = D(p[i + bands]) - D(p[i]);
        const D size = d < 0 ? -d : d;
        edges.weak += size > weak ? 1 : 0;
        edges.strong += size > strong ? 1 : 0;
    }
    return edges;
}

// The same for 8-bit samples, counted in 16 lanes of bytes that the
// compiler turns into vector instructions (in this form: two pointers that
// are only read, byte lanes): a tenth of the time.
RowEdges countByteSteps(const unsigned char *p, int samples, int bands)
{
    constexpr int kLanes = 16;
    // 4080 samples add at most 255 to each byte lane, so the totals must be moved to edges before
    // the next chunk. As a multiple of 16, a full chunk leaves no tail; only the last one can.
    constexpr int kChunk = 255 * kLanes; // no lane counts past 255
    RowEdges edges;
    for (int start = 0; start < samples; start += kChunk) {
        const int length = std::min(kChunk, samples - start);
        const unsigned char *__restrict left = p + start;
        const unsigned char *__restrict right = p + start + bands;
        unsigned char weak[kLanes] = {};
        unsigned char strong[kLanes] = {};
        int i = 0;
        for (; i + kLanes <= length; i += kLanes)
            for (int k = 0; k < kLanes; ++k) {
                const unsigned char a = left[i + k];
                const unsigned char b = right[i + k];
                // Smaller from larger, since a negative difference would wrap in an unsigned byte.
                const unsigned char d = a > b ? a - b : b - a;
                weak[k] += d > kQuietEdgeStep;
                strong[k] += d > kStrongEdgeStep;
            }
        for (int k = 0; k < kLanes; ++k) {
            edges.weak += weak[k];
            edges.strong += strong[k];
        }
        const RowEdges rest = countSteps(left + i, length - i, bands, int(kQuietEdgeStep), int(kStrongEdgeStep));
        edges.weak += rest.weak;
        edges.strong += rest.strong;
    }
    return edges;
}

} // namespace

RowEdges rowEdges(const void *row, int width, int bands, VipsBandFormat format)
{
    // A single pixel has no right neighbour: the zero counts make such a row quiet.
    if (width < 2 || bands < 1)
        return {};
    // The last pixel is left out, so reading `bands` samples ahead stays inside the row.
    const int samples = (width - 1) * bands;
    const int w = kQuietEdgeStep;
    const int s = kStrongEdgeStep;
    switch (format) {
    case VIPS_FORMAT_UCHAR: return countByteSteps(static_cast<const unsigned char *>(row), samples, bands);
    case VIPS_FORMAT_CHAR: return countSteps(static_cast<const signed char *>(row), samples, bands, w, s);
    // 257 stretches 0..255 onto 0..65535, making the limits 6168 and 12336.
    case VIPS_FORMAT_USHORT: return countSteps(static_cast<const unsigned short *>(row), samples, bands, w * 257, s * 257);
    case VIPS_FORMAT_SHORT: return countSteps(static_cast<const short *>(row), samples, bands, w, s);
    // The difference of two 32-bit samples can overflow an int; a double holds it exactly.
    case VIPS_FORMAT_UINT: return countSteps(static_cast<const unsigned int *>(row), samples, bands, double(w), double(s));
    case VIPS_FORMAT_INT: return countSteps(static_cast<const int *>(row), samples, bands, double(w), double(s));
    case VIPS_FORMAT_FLOAT: return countSteps(static_cast<const float *>(row), samples, bands, double(w), double(s));
    case VIPS_FORMAT_DOUBLE: return countSteps(static_cast<const double *>(row), samples, bands, double(w), double(s));
    default: return {samples, samples}; // complex pixels: never quiet
    }
}

bool isQuietRow(const RowEdges &edges, int width, int bands)
{
    // The division rounds down: 1000 RGB pixels allow 3000 / 400 = 7 weak steps, and a row of
    // under 400 samples allows none.
    return edges.strong == 0 && edges.weak <= width * bands / kQuietRowEdgesPer;
}

bool isQuietRowInside(const void *row, int width, int bands, VipsBandFormat format, int border)
{
    const int side = std::clamp(border, 0, std::max(0, (width - 2) / 2));
    const auto *first = static_cast<const unsigned char *>(row)
                        + size_t(side) * size_t(bands) * vips_format_sizeof(format);
    const int inside = width - 2 * side;
    return isQuietRow(rowEdges(first, inside, bands, format), inside, bands);
}

StripPlanner::StripPlanner(int height, bool fixedHeight, int count, int maxHeight, bool smart)
    : m_height(std::max(0, height))
    , m_fixed(fixedHeight)
    , m_maxHeight(std::max(0, maxHeight))
    , m_smart(smart)
{
    // m_step stays 0, which is what valid() tests.
    if (count < 1 || height < 1)
        return;
    // Rounded up, in 64 bits so the sum cannot overflow: 1000 rows in 3 parts give a step of 334,
    // and a window of 50.
    m_step = fixedHeight ? count : int((qint64(height) + count - 1) / count);
    const int strip = m_maxHeight > 0 ? std::min(m_step, m_maxHeight) : m_step;
    m_window = smart ? int(std::lround(kSmartWindow * strip)) : 0;
}

int StripPlanner::maxSpan() const
{
    if (!valid())
        return 0;
    // An equal-parts boundary can be planned up to a step plus a window below top, and be moved
    // another window down; choose also reads the row at the boundary itself.
    qint64 span = qint64(m_step) + 2 * qint64(m_window) + 2;
    if (m_maxHeight > 0)
        span = std::min<qint64>(span, qint64(m_maxHeight) + 1);
    return int(std::min<qint64>(span, m_height));
}

CutWindow StripPlanner::next(int top) const
{
    CutWindow w;
    if (!valid() || top >= m_height) {
        w.last = true;
        return w;
    }
    // With step 334 and window 50, a top moved up to 300 plans 668, not 334 again.
    qint64 planned = 0;
    if (m_fixed) {
        planned = qint64(top) + m_step;
    } else {
        // The next multiple of the step past the window below top (a
        // boundary moved up to top from the multiple above it does not
        // leave a sliver of a strip).
        planned = ((qint64(top) + m_window) / m_step + 1) * m_step;
    }
    if (m_maxHeight > 0)
        planned = std::min<qint64>(planned, qint64(top) + m_maxHeight);
    // The end, or so near it that the rest would be a sliver of the window.
    const bool nearEnd = m_smart && m_height - planned <= m_window
                         && (m_maxHeight == 0 || m_height - top <= m_maxHeight);
    // With fixed height 300 (window 45) and 930 rows, top 600 plans 900; the 30 rows left join
    // this strip, if smart is on and no cap forbids it.
    if (planned >= m_height || nearEnd) {
        w.last = true;
        return w;
    }
    w.planned = int(planned);
    // At least one row below top, so no strip is empty and planStrips always advances.
    w.lo = std::max(top + 1, w.planned - m_window);
    qint64 hi = std::min<qint64>(planned + m_window, m_height - 1);
    if (m_maxHeight > 0)
        hi = std::min<qint64>(hi, qint64(top) + m_maxHeight);
    w.hi = int(hi);
    return w;
}

int StripPlanner::choose(const CutWindow &w, const std::function<bool(int)> &quiet, bool *found) const
{
    if (found)
        *found = true;
    if (!m_smart)
        return w.planned;
    // Limits may have shortened one side of the window, so the search runs as far as the longer
    // side and skips rows outside.
    const int reach = std::max(w.planned - w.lo, w.hi - w.planned);
    for (int d = 0; d <= reach; ++d) {
        for (const int b : {w.planned - d, w.planned + d}) {
            if (b < w.lo || b > w.hi || b < 1)
                continue;
            // Row b - 1 ends the upper strip and row b starts the lower one.
            if (quiet(b - 1) && quiet(b))
                return b;
        }
    }
    if (found)
        *found = false;
    return w.planned;
}

std::vector<Strip> planStrips(const StripPlanner &planner, const std::vector<bool> &quiet, std::vector<int> *unquiet)
{
    std::vector<Strip> strips;
    if (!planner.valid())
        return strips;
    // Rows without a flag count as not quiet.
    const auto isQuiet = [&](int y) { return y >= 0 && size_t(y) < quiet.size() && quiet[size_t(y)]; };
    int top = 0;
    while (top < planner.height()) {
        const CutWindow w = planner.next(top);
        if (w.last) {
            strips.push_back({top, planner.height() - top});
            break;
        }
        bool found = true;
        const int b = planner.choose(w, isQuiet, &found);
        // The current strip is not yet in the list, hence the 1 added for its number.
        if (!found && unquiet)
            unquiet->push_back(int(strips.size()) + 1);
        strips.push_back({top, b - top});
        top = b;
    }
    return strips;
}

namespace {

struct QuietScan {
    std::vector<bool> *quiet = nullptr;
    int width = 0;
    int bands = 0;
    VipsBandFormat format = VIPS_FORMAT_UCHAR;
    int border = 0;
};

int scanRows(VipsRegion *region, VipsRect *area, void *user)
{
    auto *scan = static_cast<QuietScan *>(user);
    for (int y = area->top; y < area->top + area->height; ++y)
        (*scan->quiet)[size_t(y)] = isQuietRowInside(VIPS_REGION_ADDR(region, area->left, y), scan->width,
                                                     scan->bands, scan->format, scan->border);
    return 0;
}

} // namespace

std::vector<bool> quietRows(const VImage &image, int border)
{
    std::vector<bool> quiet(size_t(std::max(0, image.height())), false);
    QuietScan scan{&quiet, image.width(), image.bands(), image.format(), border};
    if (vips_sink_disc(image.get_image(), scanRows, &scan) != 0)
        throw vips::VError();
    return quiet;
}

} // namespace pixvane::imaging
