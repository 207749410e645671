#pragma once

#include <QImage>
#include <QPointF>
#include <QSize>
#include <QWidget>

class QCheckBox;
class QLabel;
class QSlider;

template <typename T>
class QFutureWatcher;

// The pictures of a compare window. The pair view shows the whole source and
// output side by side at one scale, with a frame around the area shown at
// 100 %; a click or drag there moves the area. The split view shows that
// area of both at 100 %: the source left of the split, the output right of
// it; a drag moves the split.
class ComparePairView : public QWidget {
    Q_OBJECT
public:
    explicit ComparePairView(QWidget *parent = nullptr);
    void setImages(const QImage &source, const QImage &output);
    // The area, in the output's pixels, and the output's size.
    void setArea(const QRect &area, QSize outputSize);
    QRect outputRect() const; // where the output is drawn
    QRect sourceRect() const;
Q_SIGNALS:
    // Where the user pointed, as a fraction of the image (0..1 each way).
    void pointed(QPointF fraction);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;

private:
    void point(const QPoint &pos);
    QImage m_source;
    QImage m_output;
    QRect m_area;
    QSize m_outputSize;
};

class CompareSplitView : public QWidget {
    Q_OBJECT
public:
    explicit CompareSplitView(QWidget *parent = nullptr);
    void setImages(const QImage &source, const QImage &output);
    // Drawn over the output's side: where the eye sees them differ (see
    // imaging::differenceHeat); null: none.
    void setHeat(const QImage &heat);
    bool showsHeat() const { return !m_heat.isNull(); }
    void setMessage(const QString &text);
    void setSplit(double fraction);
    double split() const { return m_split; }
Q_SIGNALS:
    void splitMoved(double fraction);
    void resized();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QImage m_source;
    QImage m_output;
    QImage m_heat;
    QString m_message;
    double m_split = 0.5;
};

// Source and output of one result side by side, to judge a quality by eye.
// Pictures load on a worker thread: a preview-sized decode of each file for
// the pair, and only the area shown at 100 % at full resolution, so the
// window stays responsive on a 50-megapixel source.
class CompareWindow : public QWidget {
    Q_OBJECT
public:
    explicit CompareWindow(QWidget *parent = nullptr);
    ~CompareWindow() override;

    // Shows source against output; the byte counts go to the labels.
    void compare(const QString &source, const QString &output, qint64 sourceBytes, qint64 outputBytes);
    QString source() const { return m_sourcePath; }
    QString output() const { return m_outputPath; }
    // True while pictures are still loading (for tests and the bench).
    bool isLoading() const;

    ComparePairView *pairView() const { return m_pair; }
    CompareSplitView *splitView() const { return m_split; }
    QSlider *splitSlider() const { return m_slider; }
    QCheckBox *heatBox() const { return m_heatBox; }
    QLabel *heatInfo() const { return m_heatInfo; }

Q_SIGNALS:
    void previewShown();
    void areaShown();

private:
    struct Loaded;
    void startPreview();
    void requestArea();
    void startArea();
    void previewDone();
    void areaDone();
    QSize areaSize() const;
    QRect areaRect() const;

    QString m_sourcePath;
    QString m_outputPath;
    qint64 m_sourceBytes = 0;
    qint64 m_outputBytes = 0;
    QSize m_outputSize;
    QPointF m_centre{0.5, 0.5};
    int m_generation = 0;
    bool m_areaWanted = false;

    QLabel *m_sourceInfo = nullptr;
    QLabel *m_outputInfo = nullptr;
    ComparePairView *m_pair = nullptr;
    CompareSplitView *m_split = nullptr;
    QSlider *m_slider = nullptr;
    QCheckBox *m_heatBox = nullptr;
    QLabel *m_heatInfo = nullptr;
    QFutureWatcher<Loaded> *m_previewWatch = nullptr;
    QFutureWatcher<Loaded> *m_areaWatch = nullptr;
};
