#include "shell/comparewindow.h"

#include "imaging/preview.h"
#include "util/helpers.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QShortcut>
#include <QSlider>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include <cmath>

using namespace pixvane;

namespace {

// Pictures are decoded at most this large for the pair view.
constexpr int kPreviewSide = 1200;
// Slider values map to split fractions in steps of 1/1000.
constexpr int kSliderSteps = 1000;

// The tile is built on the first call and reused. It shows through wherever a picture is
// transparent.
void paintChecker(QPainter &p, const QRect &rect)
{
    static const QPixmap tile = [] {
        QPixmap t(16, 16);
        t.fill(QColor(250, 250, 250));
        QPainter tp(&t);
        tp.fillRect(0, 0, 8, 8, QColor(225, 225, 225));
        tp.fillRect(8, 8, 8, 8, QColor(225, 225, 225));
        return t;
    }();
    p.fillRect(rect, QBrush(tile));
}

void paintMessage(QPainter &p, const QRect &rect, const QString &text)
{
    p.setPen(QColor(90, 90, 90));
    p.drawText(rect.adjusted(8, 8, -8, -8), Qt::AlignCenter | Qt::TextWordWrap, text);
}

} // namespace

// ------------------------------------------------------------------ pair view

ComparePairView::ComparePairView(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("comparePair"));
    setMinimumSize(240, 120);
    setCursor(Qt::CrossCursor);
}

void ComparePairView::setImages(const QImage &source, const QImage &output)
{
    m_source = source;
    m_output = output;
    update();
}

void ComparePairView::setArea(const QRect &area, QSize outputSize)
{
    m_area = area;
    m_outputSize = outputSize;
    update();
}

// Both pictures get one box of the output's shape, each in its half.
QRect ComparePairView::outputRect() const
{
    const int gap = 8;
    const int half = (width() - gap) / 2;
    // The size given to setArea comes first, because the output image held here may be a reduced
    // preview. Without it the image's own shape is used, and 4:3 before anything has loaded.
    const QSize shape = m_outputSize.isValid() && !m_outputSize.isEmpty() ? m_outputSize
        : !m_output.isNull() ? m_output.size() : QSize(4, 3);
    // The top 20 pixels are kept for the titles. expandedTo keeps the box at least 1 x 1 when the
    // widget is very small.
    const QSize shown = shape.scaled(QSize(half, height() - 20).expandedTo({1, 1}), Qt::KeepAspectRatio);
    // In a widget of 808 x 420 each half is 400 wide. An output of 4000 x 2000 is then shown as
    // 400 x 200 at x 408, y 120.
    return QRect(QPoint(half + gap + (half - shown.width()) / 2, 20 + (height() - 20 - shown.height()) / 2), shown);
}

QRect ComparePairView::sourceRect() const
{
    const QRect out = outputRect();
    const int gap = 8;
    const int half = (width() - gap) / 2;
    // Shifting the output's box keeps both boxes equal in size, so the same fraction means the
    // same spot in either one.
    return out.translated(-(half + gap), 0);
}

void ComparePairView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), palette().window());
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRect rects[2] = {sourceRect(), outputRect()};
    const QImage *images[2] = {&m_source, &m_output};
    const QString titles[2] = {tr("原图"), tr("输出")};
    for (int i = 0; i < 2; ++i) {
        p.setPen(palette().color(QPalette::WindowText));
        p.drawText(QRect(rects[i].left(), 0, rects[i].width(), 18), Qt::AlignCenter, titles[i]);
        paintChecker(p, rects[i]);
        if (!images[i]->isNull())
            p.drawImage(rects[i], *images[i]);
        // The area is in output pixels for both pictures, so both frames use the output's size as
        // their scale. With 4000 pixels shown 400 wide, an area 1000 wide gets a frame of 100. The
        // minimum of 2 keeps a tiny area visible.
        if (m_area.isValid() && m_outputSize.width() > 0 && m_outputSize.height() > 0) {
            const double sx = double(rects[i].width()) / m_outputSize.width();
            const double sy = double(rects[i].height()) / m_outputSize.height();
            const QRectF frame(rects[i].left() + m_area.left() * sx, rects[i].top() + m_area.top() * sy,
                               std::max(2.0, m_area.width() * sx), std::max(2.0, m_area.height() * sy));
            // A wide white line under a thin coloured one keeps the frame visible on light and
            // dark pictures.
            p.setPen(QPen(QColor(255, 255, 255), 3));
            p.drawRect(frame);
            p.setPen(QPen(QColor(230, 60, 20), 1));
            p.drawRect(frame);
        }
    }
}

void ComparePairView::mousePressEvent(QMouseEvent *event)
{
    point(event->position().toPoint());
}

void ComparePairView::mouseMoveEvent(QMouseEvent *event)
{
    if (event->buttons() & Qt::LeftButton)
        point(event->position().toPoint());
}

// Accepts positions up to 4 pixels outside a box and clamps them to its edge, so the borders are
// easy to hit. The gap of 8 between the halves keeps the two widened boxes from overlapping, and
// at most one signal is sent per call.
void ComparePairView::point(const QPoint &pos)
{
    for (const QRect &r : {sourceRect(), outputRect()})
        if (r.adjusted(-4, -4, 4, 4).contains(pos) && r.width() > 0 && r.height() > 0) {
            Q_EMIT pointed(QPointF(std::clamp(double(pos.x() - r.left()) / r.width(), 0.0, 1.0),
                                   std::clamp(double(pos.y() - r.top()) / r.height(), 0.0, 1.0)));
            return;
        }
}

// ------------------------------------------------------------------ split view

CompareSplitView::CompareSplitView(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("compareSplit"));
    setMinimumSize(240, 160);
    setCursor(Qt::SplitHCursor);
}

void CompareSplitView::setImages(const QImage &source, const QImage &output)
{
    m_source = source;
    m_output = output;
    m_heat = QImage();
    m_message.clear();
    update();
}

void CompareSplitView::setHeat(const QImage &heat)
{
    m_heat = heat;
    update();
}

void CompareSplitView::setMessage(const QString &text)
{
    m_message = text;
    update();
}

// Sends no signal, which ends the chain from splitMoved through the window's slider back to here.
// Values that differ by less than 1e-9 count as equal and cause no repaint.
void CompareSplitView::setSplit(double fraction)
{
    fraction = std::clamp(fraction, 0.0, 1.0);
    if (std::abs(fraction - m_split) < 1e-9)
        return;
    m_split = fraction;
    update();
}

void CompareSplitView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), QColor(60, 62, 66));
    if (m_source.isNull() || m_output.isNull()) {
        p.setPen(Qt::white);
        p.drawText(rect().adjusted(8, 8, -8, -8), Qt::AlignCenter | Qt::TextWordWrap,
                   m_message.isEmpty() ? tr("在上方的图片上点击，查看该处的 100 % 对比") : m_message);
        return;
    }
    // One image pixel to one device pixel.
    const QSizeF logical = QSizeF(m_output.size()) / devicePixelRatioF();
    const QRectF shown(QPointF((width() - logical.width()) / 2, (height() - logical.height()) / 2), logical);
    paintChecker(p, shown.toAlignedRect());
    const double splitX = shown.left() + shown.width() * m_split;
    p.save();
    p.setClipRect(QRectF(shown.left(), shown.top(), splitX - shown.left(), shown.height()));
    p.drawImage(shown, m_source);
    p.setClipRect(QRectF(splitX, shown.top(), shown.right() - splitX, shown.height()));
    p.drawImage(shown, m_output);
    if (!m_heat.isNull())
        p.drawImage(shown, m_heat);
    p.restore();
    p.setPen(QPen(QColor(255, 255, 255), 2));
    p.drawLine(QPointF(splitX, shown.top()), QPointF(splitX, shown.bottom()));
    const QFontMetrics fm = fontMetrics();
    const auto tag = [&](const QString &text, bool left) {
        const QRect box = fm.boundingRect(text).adjusted(-6, -3, 6, 3);
        const QPoint at = left ? QPoint(int(shown.left()) + 6, int(shown.top()) + 6)
                               : QPoint(int(shown.right()) - box.width() - 6, int(shown.top()) + 6);
        const QRect r(at, box.size());
        p.fillRect(r, QColor(0, 0, 0, 150));
        p.setPen(Qt::white);
        p.drawText(r, Qt::AlignCenter, text);
    };
    tag(tr("原图 100 %"), true);
    tag(m_heat.isNull() ? tr("输出 100 %") : tr("输出 100 % · 差异"), false);
    if (!m_message.isEmpty())
        paintMessage(p, rect(), m_message);
}

// Only reports the position; the split changes when setSplit is called. The fraction is relative
// to the widget's width and is not clamped, so a drag past the edge gives values below 0 or above
// 1.
void CompareSplitView::mousePressEvent(QMouseEvent *event)
{
    if (width() > 0)
        Q_EMIT splitMoved(event->position().x() / width());
}

void CompareSplitView::mouseMoveEvent(QMouseEvent *event)
{
    if ((event->buttons() & Qt::LeftButton) && width() > 0)
        Q_EMIT splitMoved(event->position().x() / width());
}

void CompareSplitView::resizeEvent(QResizeEvent *)
{
    Q_EMIT resized();
}

// ------------------------------------------------------------------ window

struct CompareWindow::Loaded {
    int generation = 0;
    QImage source;
    QImage output;
    QImage heat;            // with the heat layer asked for
    double distance = -1;   // the area's, with the heat
    QString heatError;
    QSize outputSize;
    // Filled by preview jobs only; area jobs leave it unset.
    QSize sourceSize;
    // Empty means both pictures loaded.
    QString error;
};

CompareWindow::CompareWindow(QWidget *parent)
    : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("compareWindow"));
    setWindowTitle(tr("对比原图与输出"));
    m_sourceInfo = new QLabel(this);
    m_sourceInfo->setObjectName(QStringLiteral("compareSourceInfo"));
    m_outputInfo = new QLabel(this);
    m_outputInfo->setObjectName(QStringLiteral("compareOutputInfo"));
    for (QLabel *l : {m_sourceInfo, m_outputInfo}) {
        l->setTextFormat(Qt::PlainText);
        l->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    }
    m_pair = new ComparePairView(this);
    m_split = new CompareSplitView(this);
    m_slider = new QSlider(Qt::Horizontal, this);
    m_slider->setObjectName(QStringLiteral("compareSlider"));
    m_slider->setRange(0, kSliderSteps);
    m_slider->setValue(kSliderSteps / 2);
    m_slider->setToolTip(tr("左侧为原图，右侧为输出"));
    m_heatBox = new QCheckBox(tr("差异热图"), this);
    m_heatBox->setObjectName(QStringLiteral("compareHeat"));
    m_heatBox->setToolTip(tr("在输出一侧标出人眼能看出差别的地方（butteraugli 距离）：蓝色轻微，黄色明显，红色严重"));
    m_heatInfo = new QLabel(this);
    m_heatInfo->setObjectName(QStringLiteral("compareHeatInfo"));
    m_heatInfo->setTextFormat(Qt::PlainText);

    auto *info = new QHBoxLayout;
    info->addWidget(m_sourceInfo, 1);
    info->addWidget(m_outputInfo, 1);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(info);
    layout->addWidget(m_pair, 2);
    layout->addWidget(m_split, 3);
    auto *controls = new QHBoxLayout;
    controls->addWidget(m_slider, 1);
    controls->addWidget(m_heatBox);
    controls->addWidget(m_heatInfo);
    layout->addLayout(controls);
    // As large as the screen allows when it opens (placeCentredOn).
    resize(960, 720);
    // Esc closes it, as it closes a dialog.
    auto *close = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    close->setContext(Qt::WindowShortcut);
    connect(close, &QShortcut::activated, this, &QWidget::close);

    m_previewWatch = new QFutureWatcher<Loaded>(this);
    m_areaWatch = new QFutureWatcher<Loaded>(this);
    connect(m_previewWatch, &QFutureWatcherBase::finished, this, &CompareWindow::previewDone);
    connect(m_areaWatch, &QFutureWatcherBase::finished, this, &CompareWindow::areaDone);
    connect(m_pair, &ComparePairView::pointed, this, [this](QPointF fraction) {
        m_centre = fraction;
        requestArea();
    });
    connect(m_split, &CompareSplitView::splitMoved, this, [this](double fraction) {
        m_slider->setValue(int(std::lround(fraction * kSliderSteps)));
    });
    connect(m_slider, &QSlider::valueChanged, this, [this](int value) { m_split->setSplit(double(value) / kSliderSteps); });
    connect(m_heatBox, &QCheckBox::toggled, this, [this](bool on) {
        if (!on) {
            m_split->setHeat({});
            m_heatInfo->clear();
        } else if (!m_outputSize.isEmpty()) {
            m_heatInfo->setText(tr("正在计算…"));
            requestArea();
        }
    });
    connect(m_split, &CompareSplitView::resized, this, [this] {
        if (!m_outputSize.isEmpty())
            requestArea();
    });
}

// The watchers are children, deleted by the base destructor after this class's own part is gone.
// Disconnecting first keeps their signals from reaching handlers of a partly destroyed window.
CompareWindow::~CompareWindow()
{
    // Workers touch no widget; their results are dropped with the watchers.
    m_previewWatch->disconnect(this);
    m_areaWatch->disconnect(this);
}

// The flag counts as loading because a request may be waiting for the running area job to end.
bool CompareWindow::isLoading() const
{
    return m_previewWatch->isRunning() || m_areaWatch->isRunning() || m_areaWanted;
}

void CompareWindow::compare(const QString &source, const QString &output, qint64 sourceBytes, qint64 outputBytes)
{
    if (source == m_sourcePath && output == m_outputPath)
        return;
    m_sourcePath = source;
    m_outputPath = output;
    m_sourceBytes = sourceBytes;
    m_outputBytes = outputBytes;
    m_outputSize = {};
    m_centre = {0.5, 0.5};
    ++m_generation;
    setWindowTitle(tr("对比：%1").arg(QFileInfo(source).fileName()));
    m_sourceInfo->setText(tr("原图：%1 · %2").arg(QFileInfo(source).fileName(), binarySize(sourceBytes)));
    m_outputInfo->setText(tr("输出：%1 · %2").arg(QFileInfo(output).fileName(), binarySize(outputBytes)));
    m_sourceInfo->setToolTip(source);
    m_outputInfo->setToolTip(output);
    m_pair->setImages({}, {});
    m_pair->setArea({}, {});
    m_split->setImages({}, {});
    m_split->setMessage(tr("正在载入…"));
    startPreview();
}

void CompareWindow::startPreview()
{
    if (m_previewWatch->isRunning())
        return; // previewDone starts the newest one
    // Local copies let the lambda capture values instead of this, so the worker never reads fields
    // the window may change.
    const int generation = m_generation;
    const QString source = m_sourcePath;
    const QString output = m_outputPath;
    m_previewWatch->setFuture(QtConcurrent::run([=] {
        Loaded l;
        l.generation = generation;
        const QSize box(kPreviewSide, kPreviewSide);
        // The output goes first, and the source is tried only if it loads. The first failure
        // supplies the message.
        if (Result r = imaging::loadPreview(output, box, &l.output, &l.outputSize); !r)
            l.error = r.message;
        else if (Result s = imaging::loadPreview(source, box, &l.source, &l.sourceSize); !s)
            l.error = s.message;
        return l;
    }));
}

void CompareWindow::previewDone()
{
    const Loaded l = m_previewWatch->result();
    if (l.generation != m_generation) {
        startPreview();
        return;
    }
    if (!l.error.isEmpty()) {
        m_split->setMessage(l.error);
        Q_EMIT previewShown();
        return;
    }
    m_outputSize = l.outputSize;
    const auto info = [](const QString &title, const QString &path, qint64 bytes, QSize size) {
        return title.arg(QFileInfo(path).fileName(), binarySize(bytes)) + QStringLiteral(" · %1 x %2").arg(size.width()).arg(size.height());
    };
    m_sourceInfo->setText(info(tr("原图：%1 · %2"), m_sourcePath, m_sourceBytes, l.sourceSize));
    m_outputInfo->setText(info(tr("输出：%1 · %2"), m_outputPath, m_outputBytes, l.outputSize));
    m_pair->setImages(l.source, l.output);
    m_split->setMessage({});
    Q_EMIT previewShown();
    requestArea();
}

// Converts the view's logical size to device pixels, so one image pixel can fill one of them: 800
// x 400 at a ratio of 1.5 gives 1200 x 600. The floor of 16 avoids an empty area in a collapsed
// view.
QSize CompareWindow::areaSize() const
{
    const double ratio = m_split->devicePixelRatioF();
    return QSize(int(m_split->width() * ratio), int(m_split->height() * ratio)).expandedTo({16, 16});
}

// The area the split view shows at 100 %, in the output's pixels: the
// view's size, centred where the user pointed, inside the output.
QRect CompareWindow::areaRect() const
{
    // Bounding by the output's size keeps the upper limits below from going negative, as
    // std::clamp needs. For an output 4000 wide and an area 1200 wide, a centre of 0.5 gives x =
    // 2000 - 600 = 1400, while 1.0 gives 3400, clamped to 2800.
    const QSize size = areaSize().boundedTo(m_outputSize);
    const int x = std::clamp(int(m_centre.x() * m_outputSize.width()) - size.width() / 2, 0, m_outputSize.width() - size.width());
    const int y = std::clamp(int(m_centre.y() * m_outputSize.height()) - size.height() / 2, 0, m_outputSize.height() - size.height());
    return QRect(QPoint(x, y), size);
}

// The frame moves at once, while the pictures follow when the job ends. The flag records that an
// area is wanted, not which one, so many moves during a drag cost one further job.
void CompareWindow::requestArea()
{
    if (m_outputSize.isEmpty())
        return;
    m_pair->setArea(areaRect(), m_outputSize);
    m_areaWanted = true;
    startArea();
}

void CompareWindow::startArea()
{
    if (m_areaWatch->isRunning() || !m_areaWanted)
        return; // areaDone starts the newest request
    m_areaWanted = false;
    const int generation = m_generation;
    const QString source = m_sourcePath;
    const QString output = m_outputPath;
    const QSize outputSize = m_outputSize;
    const QRect area = areaRect();
    const bool heat = m_heatBox->isChecked();
    m_areaWatch->setFuture(QtConcurrent::run([=] {
        Loaded l;
        l.generation = generation;
        l.outputSize = outputSize;
        // The source as the output sees it: scaled to the output's size.
        if (Result r = imaging::loadArea(output, outputSize, area, &l.output); !r)
            l.error = r.message;
        else if (Result s = imaging::loadArea(source, outputSize, area, &l.source); !s)
            l.error = s.message;
        else if (heat)
            if (Result h = imaging::differenceHeat(l.source, l.output, &l.heat, &l.distance); !h)
                l.heatError = h.message;
        return l;
    }));
}

void CompareWindow::areaDone()
{
    const Loaded l = m_areaWatch->result();
    if (l.generation == m_generation && !m_areaWanted) {
        if (!l.error.isEmpty()) {
            m_split->setImages({}, {});
            m_split->setMessage(l.error);
            m_heatInfo->clear();
        } else {
            QImage source = l.source;
            QImage output = l.output;
            source.setDevicePixelRatio(m_split->devicePixelRatioF());
            output.setDevicePixelRatio(m_split->devicePixelRatioF());
            m_split->setImages(source, output);
            if (m_heatBox->isChecked()) {
                QImage heat = l.heat;
                heat.setDevicePixelRatio(m_split->devicePixelRatioF());
                m_split->setHeat(heat);
                m_heatInfo->setText(l.heatError.isEmpty() ? tr("此区域距离 %1").arg(l.distance, 0, 'f', 2) : l.heatError);
            }
        }
        Q_EMIT areaShown();
    }
    startArea();
}
