#pragma once

#include "update/servicesettings.h"
#include "update/updateprotocol.h"
#include "util/apppaths.h"

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QAction>
#include <QFont>
#include <QUrl>

#include <functional>

class QLabel;
class QMenuBar;
class QPainter;
class QTimer;
class QWidget;

namespace pixvane {

class HttpJob;

// The main program's side of updates: the start-up check against the update
// service (update offer, announcement line, advert item, refresh of the
// updater program) and the two commands of the menu "在线升级".
//
// Nothing here waits: the start-up query runs while the window shows, and
// the answer is applied in the order check_update, addadsmenu, checkupdater
// when it arrives. Questions are window-modal message boxes that do not
// block the caller.
class MainUpdater : public QObject {
    Q_OBJECT
public:
    // host: the main window (toasts and message boxes); static_gonggao: the
    // announcement line; MainMenu1: the menu bar that gets the advert item.
    MainUpdater(QWidget *host, QLabel *static_gonggao, QMenuBar *MainMenu1, const AppPaths &paths,
                QObject *parent = nullptr);
    ~MainUpdater() override;

    // Addresses and TLS policy; read from paths.configini at construction.
    void setServiceSettings(const ServiceSettings &settings) { m_settings = settings; }
    const ServiceSettings &serviceSettings() const { return m_settings; }

    // Starts a program by its full path (default: detached, in appdir, told
    // the interface's language with --lang).
    using ProgramStarter = std::function<bool(const QString &program)>;
    void setProgramStarter(ProgramStarter starter) { m_startProgram = std::move(starter); }
    // Ends running processes by executable name (default: EndProcess).
    using ProcessEnder = std::function<int(const QString &name)>;
    void setProcessEnder(ProcessEnder ender) { m_endProcess = std::move(ender); }
    // Opens a web address (default: the desktop's browser).
    // Asked before the updater is started: the updater ends this program, so
    // the program must agree to end first (false: it stays, no hand-over).
    using QuitGate = std::function<bool()>;
    void setQuitGate(QuitGate gate) { m_quitGate = std::move(gate); }
    using UrlOpener = std::function<bool(const QUrl &url)>;
    void setUrlOpener(UrlOpener opener) { m_openUrl = std::move(opener); }

    // Start-up: check_update with the isbd marker text, then addadsmenu and
    // checkupdater once the answer is in. Emits startupDone at the end.
    void start(const QString &isbd);

    // The steps of start-up, callable on their own.
    void check_update();
    void addadsmenu();
    void checkupdater();
    void Timer_updateTimer();
    void downupdate(const QString &picurl, const QString &fname);

    // "一键在线升级": asks the service first and hands over to the updater
    // only when a newer release is there; offline or up to date the program
    // stays and says so. Says when the updater is missing. An installed
    // program says that its updates come from the package manager.
    void N12Click();
    // "版本在线比对": compare the installed release with the online one.
    void N14Click();
    // The advert item.
    void MenuItem1DrawItemAds(QPainter *canvas, const QRect &ARect, bool Selected) const;
    void AdsClick();
    // The font of the advert text: the menu's, at adssize points, bold when asked.
    QFont adsFont() const;

    // The company line of the about window; empty without an accepted answer.
    QString copyright() const { return m_answer.copyright; }
    // The values kept from the accepted start-up answer.
    const UpdateAnswer &answer() const { return m_answer; }
    bool answerAccepted() const { return m_accepted; }
    QTimer *Timer_update() const { return m_timer; }
    // The advert item of the menu bar (objectName "MenuItem1"), or nullptr.
    QAction *adsAction() const { return m_adsAction; }
    // helperdir + "update" + the platform's executable suffix (the program
    // folder, or libexec/pixvane/ when installed).
    QString updaterPath() const;

    // The seven-line report of N14Click for an online version and sub-version.
    static QString comparisonReport(const QString &version, const QString &subversion);

Q_SIGNALS:
    // The updater has been started: the main program should end now.
    void quitRequested();
    // Start-up has applied the answer (or found none to apply).
    void startupDone();
    // The refresh of the updater program ended (ok: the new file is in place).
    void updaterRefreshed(bool ok, const QString &message);
    // N14Click has shown its verdict (or its toast when offline).
    void comparisonShown(const QString &text);
    // N12Click's check ended: handedOver when the updater was started,
    // otherwise text says why the program stays.
    void upgradeChecked(bool handedOver, const QString &text);

private:
    void applyStartupAnswer(const QString &body);
    void finishStartup(bool handedOver);
    bool startUpdater();
    void handOverToUpdater();
    void showMessage(const QString &caption, const QString &text, std::function<void()> then = {});

    QPointer<QWidget> m_host;
    QPointer<QLabel> m_gonggao;
    QPointer<QMenuBar> m_menu;
    AppPaths m_paths;
    ServiceSettings m_settings;
    ProgramStarter m_startProgram;
    ProcessEnder m_endProcess;
    UrlOpener m_openUrl;
    QuitGate m_quitGate;

    QString m_isbd;
    UpdateAnswer m_answer;
    bool m_accepted = false;
    QTimer *m_timer = nullptr;
    QPointer<QAction> m_adsAction;
    qint64 m_refreshLength = 0;
    QPointer<HttpJob> m_startupJob;
    QPointer<HttpJob> m_refreshJob;
    QPointer<HttpJob> m_upgradeJob;
};

} // namespace pixvane
