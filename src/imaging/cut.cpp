#include "imaging/cut.h"

#include "imaging/loader.h"
#include "imaging/smartcut.h"
#include "imaging/writer.h"
#include "util/process.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

using vips::VImage;

namespace pixvane::imaging {

namespace {

// Memory for a strip's rows, reused from strip to strip: fresh memory for
// every strip would be cleared and faulted in page by page each time.
struct Buffer {
    std::unique_ptr<unsigned char[]> data;
    size_t size = 0;
};

// One strip's rows, gathered from the decoding top to bottom.
struct StripPixels {
    int number = 0;    // 1-based
    Strip strip;
    Buffer pixels;
    size_t filled = 0; // bytes
};

// Hands strips from the decoding (libvips' write-behind thread) to the
// threads that encode them: at most one strip waits while each encoder holds
// one and the next is filled, so a cut holds a few strips, never the whole
// image unless its strips are that large.
class StripQueue {
public:
    // False when the encoder has stopped (a failure) or the cut was
    // cancelled: the decoding should stop too.
    bool push(StripPixels &&strip, const std::atomic<bool> *cancel)
    {
        std::unique_lock lock(m_mutex);
        while (!m_stopped && !m_queue.empty() && !(cancel && cancel->load()))
            m_changed.wait_for(lock, std::chrono::milliseconds(100));
        if (m_stopped || (cancel && cancel->load()))
            return false;
        m_queue.push_back(std::move(strip));
        m_changed.notify_all();
        return true;
    }
    // The next strip; nothing once the decoding is over and all were taken.
    std::optional<StripPixels> pop()
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return !m_queue.empty() || m_closed; });
        if (m_queue.empty())
            return std::nullopt;
        StripPixels next = std::move(m_queue.front());
        m_queue.pop_front();
        m_changed.notify_all();
        return next;
    }
    // No more strips will come.
    void close()
    {
        const std::lock_guard lock(m_mutex);
        m_closed = true;
        m_changed.notify_all();
    }
    // The encoder gives up: strips still to come are dropped.
    void stop()
    {
        const std::lock_guard lock(m_mutex);
        m_stopped = true;
        m_queue.clear();
        m_changed.notify_all();
    }
    // Memory for `bytes` of rows: a buffer given back, or a new one (not
    // cleared: every byte is written before it is read).
    Buffer take(size_t bytes)
    {
        {
            const std::lock_guard lock(m_mutex);
            for (auto it = m_free.begin(); it != m_free.end(); ++it)
                if (it->size >= bytes) {
                    Buffer buffer = std::move(*it);
                    m_free.erase(it);
                    return buffer;
                }
        }
        return {std::unique_ptr<unsigned char[]>(new unsigned char[bytes]), bytes};
    }
    void giveBack(Buffer &&buffer)
    {
        const std::lock_guard lock(m_mutex);
        m_free.push_back(std::move(buffer));
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<StripPixels> m_queue;
    std::vector<Buffer> m_free;
    bool m_closed = false;
    bool m_stopped = false;
};

// What the decoding's write callback needs.
struct Gather {
    const std::vector<Strip> *strips = nullptr;
    size_t next = 0;           // strip being filled
    qsizetype rowBytes = 0;
    StripPixels current;
    StripQueue *queue = nullptr;
    const std::atomic<bool> *cancel = nullptr;
};

// Copies the rows libvips computed (full width, in order) into the strips
// they belong to, handing each full strip on.
int gatherRows(VipsRegion *region, VipsRect *area, void *user)
{
    auto *g = static_cast<Gather *>(user);
    for (int y = area->top; y < area->top + area->height; ++y) {
        if (g->next >= g->strips->size())
            return 0;
        const Strip &strip = (*g->strips)[g->next];
        if (!g->current.pixels.data) {
            g->current.number = int(g->next) + 1;
            g->current.strip = strip;
            g->current.pixels = g->queue->take(size_t(g->rowBytes) * size_t(strip.height));
            g->current.filled = 0;
        }
        std::memcpy(g->current.pixels.data.get() + g->current.filled, VIPS_REGION_ADDR(region, area->left, y),
                    size_t(g->rowBytes));
        g->current.filled += size_t(g->rowBytes);
        if (y == strip.top + strip.height - 1) {
            if (!g->queue->push(std::move(g->current), g->cancel))
                return -1;
            g->current = {};
            ++g->next;
        }
    }
    return 0;
}

// What the decoding's write callback of a smart cut needs: the strips are
// not known beforehand. Each row is judged as it arrives; once the rows of a
// boundary's window are in, the boundary is chosen, the strip above it is
// handed on and the rows below it start the next strip.
struct SmartGather {
    const StripPlanner *planner = nullptr;
    std::vector<bool> quiet;   // per row, as far as decoded
    qsizetype rowBytes = 0;
    int width = 0;
    int bands = 0;
    VipsBandFormat format = VIPS_FORMAT_UCHAR;
    int border = 0;            // pixels at both sides not looked at
    size_t spanBytes = 0;      // the most a strip and its look-ahead hold
    int top = 0;               // first row of the strip being filled
    CutWindow window;          // of its lower boundary
    StripPixels current;
    int handedOn = 0;
    std::vector<int> unquiet;
    bool done = false;
    StripQueue *queue = nullptr;
    const std::atomic<bool> *cancel = nullptr;
};

// Hands on the rows top..end-1 of the `held` rows gathered; the rest begin
// the next strip.
bool handOn(SmartGather *g, int end, int held)
{
    const int rows = end - g->top;
    const int carried = held - rows;
    StripPixels next;
    if (end < g->planner->height()) {
        next.pixels = g->queue->take(g->spanBytes);
        if (carried > 0)
            std::memcpy(next.pixels.data.get(), g->current.pixels.data.get() + size_t(rows) * size_t(g->rowBytes),
                        size_t(carried) * size_t(g->rowBytes));
        next.filled = size_t(std::max(0, carried)) * size_t(g->rowBytes);
    }
    g->current.number = ++g->handedOn;
    g->current.strip = {g->top, rows};
    g->current.filled = size_t(rows) * size_t(g->rowBytes);
    if (!g->queue->push(std::move(g->current), g->cancel))
        return false;
    g->current = std::move(next);
    g->top = end;
    return true;
}

int gatherSmartRows(VipsRegion *region, VipsRect *area, void *user)
{
    auto *g = static_cast<SmartGather *>(user);
    const auto isQuiet = [g](int y) { return g->quiet[size_t(y)]; };
    for (int y = area->top; y < area->top + area->height; ++y) {
        if (g->done)
            return 0;
        const void *row = VIPS_REGION_ADDR(region, area->left, y);
        g->quiet[size_t(y)] = isQuietRowInside(row, g->width, g->bands, g->format, g->border);
        if (!g->current.pixels.data) {
            g->current.pixels = g->queue->take(g->spanBytes);
            g->current.filled = 0;
        }
        if (g->current.filled + size_t(g->rowBytes) > g->spanBytes)
            return -1; // never: the planner's span bounds every strip
        std::memcpy(g->current.pixels.data.get() + g->current.filled, row, size_t(g->rowBytes));
        g->current.filled += size_t(g->rowBytes);
        // Every boundary whose window is now in view.
        while (!g->done) {
            const int held = y - g->top + 1;
            if (g->window.last) {
                if (y == g->planner->height() - 1) {
                    if (!handOn(g, g->planner->height(), held))
                        return -1;
                    g->done = true;
                }
                break;
            }
            if (y < g->window.hi)
                break;
            bool found = true;
            const int boundary = g->planner->choose(g->window, isQuiet, &found);
            if (!found)
                g->unquiet.push_back(g->handedOn + 1);
            if (!handOn(g, boundary, held))
                return -1;
            g->window = g->planner->next(g->top);
        }
    }
    return 0;
}

void stopOnCancel(VipsImage *image, VipsProgress *, void *flag)
{
    if (static_cast<const std::atomic<bool> *>(flag)->load())
        vips_image_set_kill(image, TRUE);
}

// The metadata of the source (colour profile, resolution unit, ...) onto a
// strip made from its pixels.
void *copyField(VipsImage *, const char *name, GValue *value, void *target)
{
    static const char *const header[] = {"width", "height", "bands", "format", "coding", "interpretation",
                                         "xoffset", "yoffset", "xres", "yres", "filename", "mode",
                                         "scale", "offset"};
    for (const char *field : header)
        if (std::strcmp(name, field) == 0)
            return nullptr;
    vips_image_set(static_cast<VipsImage *>(target), name, value);
    return nullptr;
}

VImage stripImage(const VImage &source, StripPixels &strip)
{
    VImage image = VImage::new_from_memory(strip.pixels.data.get(), strip.filled, source.width(),
                                           strip.strip.height, source.bands(), source.format())
                       .copy(VImage::option()
                                 ->set("interpretation", source.interpretation())
                                 ->set("xres", source.xres())
                                 ->set("yres", source.yres()));
    vips_image_map(source.get_image(), copyField, image.get_image());
    return image;
}

} // namespace

std::vector<Strip> stripTable(int height, bool fixedHeight, int count)
{
    std::vector<Strip> strips;
    if (count < 1 || height < 0)
        return strips;
    const qint64 step = fixedHeight ? count : (qint64(height) + count - 1) / count;
    const qint64 number = fixedHeight ? (qint64(height) + count - 1) / count : count;
    strips.reserve(static_cast<size_t>(std::min<qint64>(number, height)));
    // Equal parts of a short image leave trailing strips empty (or less):
    // they are never written, so they are not listed.
    for (qint64 i = 1; i <= number; ++i) {
        const qint64 top = (i - 1) * step;
        if (top >= height)
            break;
        const qint64 h = step * i <= height ? step : height - top;
        strips.push_back({static_cast<int>(top), static_cast<int>(h)});
    }
    return strips;
}

QString piecename(const QString &outdir, const QString &source, int i, const QString &ext)
{
    return outdir + QFileInfo(source).fileName() + QStringLiteral("_cut_%1_.").arg(i) + ext;
}

QString converterName() { return QStringLiteral("webptopic") + exeSuffix(); }

namespace {

// Writes the pieces of one cut and remembers them, so that a failure can
// take them back. Safe to use from several threads at once.
struct PieceWriter {
    const QString &source;
    const QString &outdir;
    const CutOptions &options;
    QString converter;    // empty: none
    QString pieceFormat;
    std::mutex mutex;
    std::map<int, QString> pieces; // by strip number
    bool converterFailed = false;

    QStringList written()
    {
        const std::lock_guard lock(mutex);
        QStringList list;
        for (const auto &[number, piece] : pieces)
            list.append(piece);
        return list;
    }

    QString stem() const { return options.stem.isEmpty() ? source : options.stem; }

    // Writes strip `number` (1-based).
    Result write(const VImage &part, int number)
    {
        const QString piece = piecename(outdir, stem(), number, pieceFormat);
        if (options.mayWrite)
            if (Result r = options.mayWrite(piece); !r)
                return r;
        SaveOptions save = options.save;
        const auto replaced = options.replacing.constFind(piece);
        save.mayReplace = replaced != options.replacing.cend();
        save.replacing = save.mayReplace ? *replaced : FileStamp();
        if (!converter.isEmpty())
            save.group = nullptr;
        SaveFault fault = SaveFault::None;
        if (Result r = saveImage(part, piece, pieceFormat, options.quality, save, &fault); !r)
            return fault == SaveFault::Pipeline ? explainSaveFailure(source, r, fault) : r;
        // A piece of a group is not at its name yet: the group takes it back.
        if (!save.group) {
            const std::lock_guard lock(mutex);
            pieces[number] = piece;
        }
        if (converter.isEmpty())
            return Result::success();
        const QString webp = QFileInfo(piecename(outdir, stem(), number, QStringLiteral("webp"))).absoluteFilePath();
        Result r = options.mayWrite ? options.mayWrite(webp) : Result::success();
        if (r)
            r = runwait(converter, {piece, webp, QString::number(options.quality), QStringLiteral("4"), options.sizeText},
                        options.converterTimeoutMs, options.save.cancel);
        // The JPEG pieces written so far stay: the converter's failure is
        // not theirs.
        if (!r) {
            const std::lock_guard lock(mutex);
            converterFailed = true;
        }
        return r;
    }

    // The cut's result after strip `number` failed with `why`: the pieces
    // are taken back unless the converter failed.
    Result failed(int number, const QString &why, QStringList *list)
    {
        if (converterFailed) {
            if (list)
                list->append(written());
        } else {
            for (const QString &piece : written())
                QFile::remove(piece);
        }
        return Result::failure(QCoreApplication::translate("imaging", "第 %1 块：%2").arg(number).arg(why));
    }
};

// Strips cut from a decoding held with random access (in memory, or in a
// temporary file when large): for strips too large to be gathered in memory.
Result cutRandomAccess(const VImage &image, const std::vector<Strip> &strips, PieceWriter &writer,
                       QStringList *written)
{
    int number = 0;
    for (const Strip &strip : strips) {
        ++number;
        VImage part;
        try {
            part = image.extract_area(0, strip.top, image.width(), strip.height);
        } catch (const vips::VError &) {
            vips_error_clear();
            return writer.failed(number, QCoreApplication::translate("imaging", "切割失败"), written);
        }
        // The source is decoded when the first piece is written: its damage
        // shows up here.
        if (Result r = writer.write(part, number); !r)
            return writer.failed(number, r.message, written);
    }
    if (written)
        written->append(writer.written());
    return Result::success();
}

// The failure of a cut's stage: "切割失败", told as the source's own damage.
Result cutFailure(const QString &source)
{
    return explainSaveFailure(source, Result::failure(QCoreApplication::translate("imaging", "切割失败")),
                              SaveFault::Pipeline);
}

// Points the writer at the external converter when it makes the WebP pieces
// (from JPEG pieces of ours).
void useConverter(PieceWriter *writer, const CutOptions &options)
{
    if (options.format != u"webp" || options.converterDir.isEmpty())
        return;
    const QString converter = QDir(options.converterDir).filePath(converterName());
    if (QFileInfo(converter).isFile()) {
        writer->converter = converter;
        writer->pieceFormat = QStringLiteral("jpg");
    }
}

// The cut's strips, planned before decoding where they can be: plain strips
// are known from the height, smart ones are chosen as the rows come.
struct CutLayout {
    StripPlanner planner;
    std::vector<Strip> strips; // empty for a smart cut until its rows are judged
    qsizetype rowBytes = 0;
    qint64 largest = 0;        // bytes of the largest strip (with a smart cut's look-ahead)
    int stripCount = 0;        // strips (a smart cut: about as many)

    CutLayout(const VImage &image, const CutOptions &options)
        : planner(image.height(), options.fixedHeight, options.count, options.maxHeight, options.smart)
    {
        if (!options.smart)
            strips = options.maxHeight > 0 ? planStrips(planner, {})
                                           : stripTable(image.height(), options.fixedHeight, options.count);
        rowBytes = qsizetype(VIPS_IMAGE_SIZEOF_LINE(image.get_image()));
        largest = qint64(planner.maxSpan()) * rowBytes;
        for (const Strip &strip : strips)
            largest = std::max<qint64>(largest, qint64(strip.height) * rowBytes);
        stripCount = options.smart ? std::max(1, image.height() / std::max(1, planner.maxSpan())) : int(strips.size());
    }

    // A strip is held by each encoder, one waits and one is filled; fewer
    // encoders when that passes the limit. The converter takes the pieces
    // one by one.
    int encoders(const CutOptions &options, bool converter) const
    {
        int n = converter ? 1 : std::clamp(options.encoders, 1, std::max(1, stripCount));
        while (n > 1 && (n + 2) * largest > options.memoryLimit)
            --n;
        return n;
    }
    // Beyond the limit even for one encoder, the strips are cut from a
    // random-access decoding instead.
    bool gathers(const CutOptions &options) const { return 3 * largest <= options.memoryLimit; }
};

// The cut from a random-access decoding of the source (whole gives it); a
// smart cut judges its rows in a pass of their own over it.
Result cutFromWhole(CutLayout &layout, PieceWriter &writer, const CutOptions &options, QStringList *written,
                    const std::function<Result(VImage *)> &randomAccess)
{
    VImage whole;
    if (Result r = randomAccess(&whole); !r)
        return r;
    if (options.smart) {
        std::vector<int> unquiet;
        try {
            layout.strips = planStrips(layout.planner, quietRows(whole, options.border), &unquiet);
        } catch (const vips::VError &) {
            vips_error_clear();
            return cutFailure(writer.source);
        }
        if (options.report) {
            options.report->unquiet = unquiet;
            options.report->window = layout.planner.window();
        }
    }
    return cutRandomAccess(whole, layout.strips, writer, written);
}

// The first strip that failed speaks for the cut.
struct FirstFailure {
    std::mutex mutex;
    int number = 0;
    QString why;

    void record(int strip, const QString &text)
    {
        const std::lock_guard lock(mutex);
        if (number == 0 || strip < number) {
            number = strip;
            why = text;
        }
    }
};

// Encodes the strips the queue hands on until it closes or one fails.
void encodeStrips(const VImage &image, StripQueue &queue, PieceWriter &writer, FirstFailure &failure)
{
    while (std::optional<StripPixels> strip = queue.pop()) {
        Result r;
        try {
            r = writer.write(stripImage(image, *strip), strip->number);
        } catch (const vips::VError &) {
            vips_error_clear();
            r = Result::failure(QCoreApplication::translate("imaging", "切割失败"));
        }
        queue.giveBack(std::move(strip->pixels));
        if (!r) {
            failure.record(strip->number, r.message);
            queue.stop();
            break;
        }
    }
}

// The source decoded once, top to bottom, in one pass: the rows of each
// strip are gathered and the full strip is encoded on a thread of its own
// while the decoding goes on.
Result cutGathering(const VImage &image, const CutLayout &layout, PieceWriter &writer, const CutOptions &options,
                    QStringList *written)
{
    StripQueue queue;
    FirstFailure failure;
    const std::atomic<bool> *cancel = options.save.cancel;
    // A cancelled run stops the decoding at its next tile.
    if (cancel) {
        vips_image_set_progress(image.get_image(), TRUE);
        g_signal_connect(image.get_image(), "eval", G_CALLBACK(stopOnCancel), const_cast<std::atomic<bool> *>(cancel));
    }
    std::vector<std::thread> threads;
    for (int i = layout.encoders(options, !writer.converter.isEmpty()); i > 0; --i)
        threads.emplace_back([&] { encodeStrips(image, queue, writer, failure); });

    Gather gather;
    gather.strips = &layout.strips;
    gather.rowBytes = layout.rowBytes;
    gather.queue = &queue;
    gather.cancel = cancel;
    SmartGather smart;
    smart.planner = &layout.planner;
    smart.quiet.assign(size_t(image.height()), false);
    smart.rowBytes = layout.rowBytes;
    smart.width = image.width();
    smart.bands = image.bands();
    smart.format = image.format();
    smart.border = options.border;
    smart.spanBytes = size_t(layout.planner.maxSpan()) * size_t(layout.rowBytes);
    smart.window = layout.planner.next(0);
    smart.queue = &queue;
    smart.cancel = cancel;
    const bool decoded = options.smart ? vips_sink_disc(image.get_image(), gatherSmartRows, &smart) == 0
                                       : vips_sink_disc(image.get_image(), gatherRows, &gather) == 0;
    vips_error_clear();
    queue.close();
    for (std::thread &thread : threads)
        thread.join();

    if (failure.number > 0)
        return writer.failed(failure.number, failure.why, written);
    const bool complete = options.smart ? smart.done : gather.next >= layout.strips.size();
    if (!decoded || !complete) {
        const int number = options.smart ? smart.handedOn + 1 : int(std::min(gather.next + 1, layout.strips.size()));
        if (cancel && cancel->load())
            return writer.failed(number, QCoreApplication::translate("imaging", "已取消"), written);
        // The decoding failed: the source's own damage.
        return writer.failed(number, cutFailure(writer.source).message, written);
    }
    if (options.smart && options.report) {
        options.report->unquiet = smart.unquiet;
        options.report->window = layout.planner.window();
    }
    if (written)
        written->append(writer.written());
    return Result::success();
}

// The cut of an image decoded top to bottom; source names it in messages
// (and the pieces, without a stem). randomAccess gives the same pixels held
// with random access, for strips too large to gather.
Result cutDecoded(VImage image, const QString &source, const QString &outdir, const CutOptions &options,
                  QStringList *written, const std::function<Result(VImage *)> &randomAccess)
{
    if (options.count < 1)
        return Result::failure(QCoreApplication::translate("imaging", "切割参数无效：%1").arg(options.count));
    CutLayout layout(image, options);
    PieceWriter writer{source, outdir, options, {}, options.format, {}, {}, false};
    useConverter(&writer, options);
    if (layout.gathers(options))
        return cutGathering(image, layout, writer, options, written);
    image = VImage();
    return cutFromWhole(layout, writer, options, written, randomAccess);
}

} // namespace

Result cutimage(const QString &source, const QString &outdir, const CutOptions &options,
                QStringList *written)
{
    VImage image;
    if (Result r = loadImage(source, &image); !r)
        return r;
    if (options.report)
        options.report->metadataDropped = image.get_typeof(kMetadataDroppedField) != 0;
    return cutDecoded(image, source, outdir, options, written, [&source](VImage *whole) {
        return loadImage(source, whole, {.randomAccess = true});
    });
}

Result cutimage(const VImage &image, const QString &name, const QString &outdir, const CutOptions &options,
                QStringList *written)
{
    return cutDecoded(image, name, outdir, options, written, [](VImage *) {
        return Result::failure(QCoreApplication::translate("imaging", "切块过大，无法在内存中切割"));
    });
}

} // namespace pixvane::imaging
