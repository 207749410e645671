#include "imaging/smartcut.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

using vips::VImage;

namespace pixvane::imaging {

namespace {

// Pixels whose step to the pixel on their right exceeds `weak` (and
// `strong`) in any band.
template <typename T, typename D, int Bands>
RowEdges countEdges(const T *p, int width, int bands, D weak, D strong)
{
    const int n = Bands > 0 ? Bands : bands;
    RowEdges edges;
    for (int x = 0; x + 1 < width; ++x, p += n) {
        D largest = 0;
        for (int c = 0; c < n; ++c) {
            const D d = D(p[c + n]) - D(p[c]);
            largest = std::max(largest, d < 0 ? -d : d);
        }
        edges.weak += largest > weak ? 1 : 0;
        edges.strong += largest > strong ? 1 : 0;
    }
    return edges;
}

template <typename T, typename D>
RowEdges edgesOf(const void *row, int width, int bands, D scale)
{
    const T *p = static_cast<const T *>(row);
    const D weak = D(kQuietEdgeStep) * scale;
    const D strong = D(kStrongEdgeStep) * scale;
    switch (bands) {
    case 1: return countEdges<T, D, 1>(p, width, bands, weak, strong);
    case 3: return countEdges<T, D, 3>(p, width, bands, weak, strong);
    case 4: return countEdges<T, D, 4>(p, width, bands, weak, strong);
    default: return countEdges<T, D, 0>(p, width, bands, weak, strong);
    }
}

} // namespace

RowEdges rowEdges(const void *row, int width, int bands, VipsBandFormat format)
{
    if (width < 2 || bands < 1)
        return {};
    switch (format) {
    case VIPS_FORMAT_UCHAR: return edgesOf<unsigned char>(row, width, bands, 1);
    case VIPS_FORMAT_CHAR: return edgesOf<signed char>(row, width, bands, 1);
    case VIPS_FORMAT_USHORT: return edgesOf<unsigned short>(row, width, bands, 257);
    case VIPS_FORMAT_SHORT: return edgesOf<short>(row, width, bands, 1);
    case VIPS_FORMAT_UINT: return edgesOf<unsigned int>(row, width, bands, 1.0);
    case VIPS_FORMAT_INT: return edgesOf<int>(row, width, bands, 1.0);
    case VIPS_FORMAT_FLOAT: return edgesOf<float>(row, width, bands, 1.0);
    case VIPS_FORMAT_DOUBLE: return edgesOf<double>(row, width, bands, 1.0);
    default: return {width, width}; // complex pixels: never quiet
    }
}

bool isQuietRow(const RowEdges &edges, int width)
{
    return edges.strong == 0 && edges.weak <= width / kQuietRowEdgesPer;
}

StripPlanner::StripPlanner(int height, bool fixedHeight, int count, int maxHeight, bool smart)
    : m_height(std::max(0, height))
    , m_fixed(fixedHeight)
    , m_maxHeight(std::max(0, maxHeight))
    , m_smart(smart)
{
    if (count < 1 || height < 1)
        return;
    m_step = fixedHeight ? count : int((qint64(height) + count - 1) / count);
    const int strip = m_maxHeight > 0 ? std::min(m_step, m_maxHeight) : m_step;
    m_window = smart ? int(std::lround(kSmartWindow * strip)) : 0;
}

int StripPlanner::maxSpan() const
{
    if (!valid())
        return 0;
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
    if (planned >= m_height) {
        w.last = true;
        return w;
    }
    w.planned = int(planned);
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
    const int reach = std::max(w.planned - w.lo, w.hi - w.planned);
    for (int d = 0; d <= reach; ++d) {
        for (const int b : {w.planned - d, w.planned + d}) {
            if (b < w.lo || b > w.hi || b < 1)
                continue;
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
};

int scanRows(VipsRegion *region, VipsRect *area, void *user)
{
    auto *scan = static_cast<QuietScan *>(user);
    for (int y = area->top; y < area->top + area->height; ++y)
        (*scan->quiet)[size_t(y)] = isQuietRow(rowEdges(VIPS_REGION_ADDR(region, area->left, y), scan->width,
                                                        scan->bands, scan->format),
                                               scan->width);
    return 0;
}

} // namespace

std::vector<bool> quietRows(const VImage &image)
{
    std::vector<bool> quiet(size_t(std::max(0, image.height())), false);
    QuietScan scan{&quiet, image.width(), image.bands(), image.format()};
    if (vips_sink_disc(image.get_image(), scanRows, &scan) != 0)
        throw vips::VError();
    return quiet;
}

} // namespace pixvane::imaging
