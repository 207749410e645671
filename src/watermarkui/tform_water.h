#pragma once

#include "util/apppaths.h"
#include "util/http.h"
#include "util/result.h"
#include "watermark/watersettings.h"
#include "watermarkui/waterrender.h"

#include <QPointer>
#include <QThreadPool>
#include <QWidget>

#include <optional>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSlider;
class QSpinBox;
class QTimer;

namespace pixvane {

class ColorButton;
class PreviewImage;

// The watermark designer "水印设置": every setting of "water.ini" on a
// control, and a preview of the design on a sample picture. Created hidden
// at start-up; closing only hides it.
class Tform_water : public QWidget {
    Q_OBJECT
public:
    explicit Tform_water(const AppPaths &paths, QWidget *parent = nullptr);
    ~Tform_water() override;

    // Loads "water.ini" into the controls. Run by the constructor.
    void FormCreate();

    // Takes every setting from the controls, writes "water.ini" and renders
    // the preview. A spin edit that holds no integer stops it before anything
    // is written, with a message; so does a file that cannot be written
    // (after the preview was rendered). Returns whether the file was saved.
    Result saveconfig();

    // Number n of the checked RadioButton<n> among RadioButton<bi> to
    // RadioButton<ei>; 0 when none is checked.
    int getposition(int bi, int ei) const;

    // Renders the preview from watersettings into previewfile and Image1.
    // The work runs off the window thread; renderFinished follows. Missing
    // sample pictures are fetched from the file server (once while the
    // program runs), and the preview is rendered again once they arrive;
    // until then, or when they cannot be had, the picture and logo that
    // come with the program stand in.
    void setwater();
    // Renders the design the controls show now, saved or not: the live
    // preview, run shortly after every change of a control.
    void previewDesign();
    // The design the controls show; nothing when a spin edit holds no
    // integer (why says which).
    std::optional<WaterSettings> settingsFromControls(QString *why = nullptr) const;

    const WaterSettings &watersettings() const { return m_settings; }
    const QString &samplefile() const { return m_samplefile; }
    const QString &previewfile() const { return m_previewfile; }
    const QString &logofile() const { return m_logofile; }
    const QString &fileBase() const { return m_fileBase; }
    // What could not be read from "water.ini" (shown once the window shows).
    const QStringList &loadProblems() const { return m_loadProblems; }
    // The outcome of the latest finished render.
    const WaterRenderOutcome &lastRender() const { return m_lastRender; }
    bool isRendering() const { return m_rendering; }

    // How the sample pictures are fetched (address policy, time-out).
    void setHttpOptions(const HttpOptions &options) { m_httpOptions = options; }

    void Button1Click();
    void But_submitClick();
    void ButtonColor1Click();
    void ButtonColor2Click();
    void TrackBar1Change();
    void TrackBar2Change();

Q_SIGNALS:
    // A render ended and Image1 shows its outcome (the preview or a notice).
    void renderFinished();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void buildControls();
    void buildLogoSettings();
    void buildTextSettings();
    QLayout *textPlacement();
    QLayout *textCorrections();
    void arrangeWindow();
    QRadioButton *radio(int n) const;
    QSpinBox *spin(int n) const;
    void render(const WaterSettings &settings);
    void startRender(const WaterRenderJob &job);
    void watchControls();
    void applyRender(const WaterRenderOutcome &outcome);
    void fetchSamplePicture(const QString &remotePath, const QString &localPath, HttpJob **job);
    void onSampleFetched(HttpJob *job);
    void showSampleNotice();
    void showMessage(const QString &text);
    // Tiled text has no place or margin: their controls are disabled.
    void showTiling(bool tiled);

    AppPaths m_paths;
    WaterSettings m_settings;
    QString m_samplefile;
    QString m_previewfile;
    QString m_defaultLogo;
    QString m_logofile;
    QString m_fileBase;
    HttpOptions m_httpOptions;
    QStringList m_loadProblems;
    bool m_problemsShown = false;

    QThreadPool m_pool;
    bool m_rendering = false;
    std::optional<WaterRenderJob> m_pendingJob;
    WaterRenderOutcome m_lastRender;
    QPointer<HttpJob> m_sampleJob;
    QPointer<HttpJob> m_logoJob;
    QString m_fetchError;
    bool m_sampleFetchTried = false;
    bool m_logoFetchTried = false;
    QTimer *m_liveTimer = nullptr;
    QWidget *m_side = nullptr; // the controls' column: the toast shows there, not over the preview

    PreviewImage *Image1 = nullptr;
    QGroupBox *GroupBox1 = nullptr;
    QGroupBox *GroupBox2 = nullptr;
    QGroupBox *GroupBox3 = nullptr;
    QGroupBox *GroupBox4 = nullptr;
    QCheckBox *CheckBox1 = nullptr;
    QCheckBox *CheckBox2 = nullptr;
    QCheckBox *CheckBox3 = nullptr;
    QCheckBox *CheckBox4 = nullptr;
    QCheckBox *CheckBox5 = nullptr;
    QCheckBox *CheckBox6 = nullptr;
    QCheckBox *CheckBox7 = nullptr;
    QCheckBox *CheckBox8 = nullptr; // tiled text
    QSlider *TrackBar1 = nullptr;
    QSlider *TrackBar2 = nullptr;
    QLabel *StaticText1 = nullptr;
    QLabel *StaticText2 = nullptr;
    QLineEdit *LabeledEdit3 = nullptr;
    QLineEdit *LabeledEdit6 = nullptr;
    QPushButton *Button1 = nullptr;
    QPushButton *But_submit = nullptr;
    ColorButton *ButtonColor1 = nullptr;
    ColorButton *ButtonColor2 = nullptr;
    QComboBox *ComboBox1 = nullptr;
};

} // namespace pixvane
