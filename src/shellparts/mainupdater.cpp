#include "shellparts/mainupdater.h"

#include "widgets/decor.h"

#include "util/fileversion.h"
#include "util/helpers.h"
#include "util/language.h"
#include "util/http.h"
#include "util/process.h"
#include "widgets/toast.h"

#include <QDateTime>
#include <QDesktopServices>
#include <QFileInfo>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QPainter>
#include <QProcess>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QStyleOptionMenuItem>
#include <QTimer>
#include <QWidget>

namespace pixvane {

namespace {

// The menu bar's style with the advert item drawn by
// MainUpdater::MenuItem1DrawItemAds; every other item is drawn as before.
class AdsMenuStyle : public QProxyStyle {
public:
    // QProxyStyle takes ownership of its base style, so a new instance is created by name; passing
    // bar->style() itself would hand over a style that other widgets may share.
    AdsMenuStyle(const MainUpdater *owner, QMenuBar *bar)
        : QProxyStyle(QStyleFactory::create(bar->style()->name())), m_owner(owner), m_bar(bar)
    {
    }

    void drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                     const QWidget *widget) const override
    {
        // The option does not say which action it belongs to, so the action is looked up by the
        // centre of the rectangle being painted.
        if (element == CE_MenuBarItem && widget == m_bar && m_owner && m_owner->adsAction()
            && m_bar->actionAt(option->rect.center()) == m_owner->adsAction()) {
            painter->save();
            m_owner->MenuItem1DrawItemAds(painter, option->rect, option->state & State_Selected);
            painter->restore();
            return;
        }
        QProxyStyle::drawControl(element, option, painter, widget);
    }

    QSize sizeFromContents(ContentsType type, const QStyleOption *option, const QSize &size,
                           const QWidget *widget) const override
    {
        QSize result = QProxyStyle::sizeFromContents(type, option, size, widget);
        const auto *item = qstyleoption_cast<const QStyleOptionMenuItem *>(option);
        // At measuring time the item may have no position yet, so it is matched by text. That is
        // the action's text with doubled ampersands, not the raw adsstr.
        if (type == CT_MenuBarItem && widget == m_bar && item && m_owner && m_owner->adsAction()
            && item->text == m_owner->adsAction()->text()) {
            const QFontMetrics fm(m_owner->adsFont());
            // The 16 pixels are the 8 that MenuItem1DrawItemAds leaves on the left plus 8 on the
            // right: a text 100 pixels wide asks for 116. expandedTo never makes the item smaller
            // than the base style wants.
            result = result.expandedTo(QSize(fm.horizontalAdvance(m_owner->answer().adsstr) + 16, fm.height()));
        }
        return result;
    }

private:
    QPointer<const MainUpdater> m_owner; // the menu bar may outlive it
    QMenuBar *m_bar;
};

// A length of zero or less gives "0.00" instead of a division by zero; 512 of 2048 gives "25.00".
QString percentText(qint64 count, qint64 length)
{
    const double percent = length > 0 ? static_cast<double>(count) / static_cast<double>(length) * 100.0 : 0.0;
    return QString::asprintf("%.2f", percent);
}

} // namespace

MainUpdater::MainUpdater(QWidget *host, QLabel *static_gonggao, QMenuBar *MainMenu1, const AppPaths &paths,
                         QObject *parent)
    : QObject(parent),
      m_host(host),
      m_gonggao(static_gonggao),
      m_menu(MainMenu1),
      m_paths(paths),
      m_settings(ServiceSettings::load(paths.configini)),
      m_timer(new QTimer(this))
{
    // Copied because the starter outlives the constructor's paths reference.
    const QString appdir = paths.appdir;
    m_startProgram = [appdir](const QString &program) {
        return QProcess::startDetached(program, languageArguments(), appdir);
    };
    m_endProcess = [](const QString &name) { return EndProcess(name); };
    m_openUrl = [](const QUrl &url) { return QDesktopServices::openUrl(url); };

    m_timer->setObjectName(QStringLiteral("Timer_update"));
    // checkupdater starts this timer after ending a running updater, which puts three seconds
    // between that and the download replacing its file.
    m_timer->setSingleShot(true);
    m_timer->setInterval(3000);
    connect(m_timer, &QTimer::timeout, this, &MainUpdater::Timer_updateTimer);
}

MainUpdater::~MainUpdater() = default;

// The one place that builds the path, so checking, starting, ending and replacing all mean the
// same file. The name is appended directly, so helperdir has to end with a separator.
QString MainUpdater::updaterPath() const
{
    return m_paths.helperdir + QStringLiteral("update") + exeSuffix();
}

void MainUpdater::start(const QString &isbd)
{
    m_isbd = isbd;
    check_update();
}

// A call while a query is running does nothing; the running query keeps the marker text it was
// built with.
void MainUpdater::check_update()
{
    if (m_startupJob && !m_startupJob->isFinished())
        return;
    const QString url = startupQueryUrl(m_settings.serviceBase, computerGuid(),
                                        unixmillis(QDateTime::currentDateTime()), m_isbd);
    m_startupJob = httpget(url, {}, {}, kCodePageUtf8, 1, m_settings.httpOptions(m_paths.logdir), this);
    // job->ok() is not consulted: acceptedAtStartup judges the text alone, whether the request
    // worked or not.
    connect(m_startupJob, &HttpJob::finished, this,
            [this](HttpJob *job) { applyStartupAnswer(job->text()); });
}

// A refused body leaves m_answer and m_accepted as they were. Without an offer the announcement is
// shown and start-up finishes at once; with one, the rest waits until the message box is closed.
// Each branch ends in finishStartup, so startupDone follows in every case.
void MainUpdater::applyStartupAnswer(const QString &body)
{
    if (!acceptedAtStartup(body)) {
        finishStartup(false);
        return;
    }
    m_answer = parseAnswer(body);
    m_accepted = true;

    const auto showAnnouncement = [this] {
        if (m_gonggao) {
            m_gonggao->setTextFormat(Qt::PlainText); // service text is never markup
            m_gonggao->setText(m_answer.gonggao);
        }
    };

    // An installed program is updated by the package manager, never by us.
    if (m_answer.isupdate == 1 && m_answer.version != mainVersion() && !m_paths.installed) {
        showMessage(tr("在线升级提示"),
                    tr("检测到软件有新的更新\r\n") + m_answer.upstr, [this, showAnnouncement] {
                        if (!QFileInfo(updaterPath()).isFile()) {
                            showMessage(tr("友情提示"), tr("升级程序不存在，请先下载升级程序"));
                            finishStartup(false);
                            return;
                        }
                        // Asked after the file check and before the start: once the updater runs
                        // it ends this program. No gate set counts as consent.
                        if (m_quitGate && !m_quitGate()) {
                            showAnnouncement();
                            finishStartup(false);
                            return;
                        }
                        if (!startUpdater()) {
                            showAnnouncement();
                            laymsg(tr("无法启动升级程序"), 0, m_host);
                            finishStartup(false);
                            return;
                        }
                        showAnnouncement();
                        Q_EMIT quitRequested();
                        finishStartup(true);
                    });
        return;
    }
    showAnnouncement();
    finishStartup(false);
}

void MainUpdater::finishStartup(bool handedOver)
{
    addadsmenu();
    // After handing over to the updater the program ends; refreshing the
    // updater now would end the updater that was just started.
    if (!handedOver)
        checkupdater();
    Q_EMIT startupDone();
}

// A missing starter counts as a failed start, so callers need one check only.
bool MainUpdater::startUpdater()
{
    return m_startProgram && m_startProgram(updaterPath());
}

// Returns at once; code that depends on the box being closed belongs in then. It is connected with
// this as context, so it is dropped if the MainUpdater is destroyed first. Plain text keeps
// service text such as upstr from being read as markup.
void MainUpdater::showMessage(const QString &caption, const QString &text, std::function<void()> then)
{
    auto *box = new QMessageBox(QMessageBox::Information, caption, text, QMessageBox::Ok, m_host);
    box->setTextFormat(Qt::PlainText);
    box->setAttribute(Qt::WA_DeleteOnClose);
    if (then)
        connect(box, &QMessageBox::finished, this, [then = std::move(then)] { then(); });
    box->open();
}

// Adds the item at most once: while m_adsAction exists, a later answer does not change the item's
// stored text. The menu bar owns the action, and the QPointer turns null when the bar goes.
void MainUpdater::addadsmenu()
{
    if (m_answer.isads != 1 || !m_menu || m_adsAction)
        return;
    m_adsAction = new QAction(m_menu);
    m_adsAction->setObjectName(QStringLiteral("MenuItem1"));
    // A single & would mark a shortcut letter, so "A&B" is stored as "A&&B".
    m_adsAction->setText(QString(m_answer.adsstr).replace(u'&', QStringLiteral("&&")));
    connect(m_adsAction, &QAction::triggered, this, &MainUpdater::AdsClick);
    auto *style = new AdsMenuStyle(this, m_menu);
    // setStyle does not take ownership; as a child of the bar the style is deleted with it.
    style->setParent(m_menu);
    m_menu->setStyle(style);
    m_menu->addAction(m_adsAction);
}

// Used for measuring in the menu style as well as for drawing, so both agree on the width. An
// adssize of zero or less keeps the menu's size.
QFont MainUpdater::adsFont() const
{
    QFont f = m_menu ? m_menu->font() : QFont();
    if (m_answer.adssize > 0)
        f.setPointSize(m_answer.adssize);
    if (m_answer.isadsbold == 1)
        f.setBold(true);
    return f;
}

void MainUpdater::MenuItem1DrawItemAds(QPainter *canvas, const QRect &ARect, bool Selected) const
{
    Q_UNUSED(Selected); // the item looks the same when highlighted
    const QPalette palette = m_menu ? m_menu->palette() : QPalette();
    canvas->fillRect(ARect, palette.brush(QPalette::Window));
    canvas->setFont(adsFont());
    QColor colour = palette.color(QPalette::WindowText);
    if (const std::optional<quint32> c = htmltocolor(m_answer.adscolor))
        colour = QColor(int(*c & 0xff), int((*c >> 8) & 0xff), int((*c >> 16) & 0xff));
    canvas->setPen(colour);
    const QRect text(ARect.left() + 8, ARect.top(), qMax(0, ARect.width() - 8), ARect.height());
    // Without Qt::TextShowMnemonic an & is drawn as it is, so the raw adsstr is used here and not
    // the escaped action text.
    canvas->drawText(text, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, m_answer.adsstr);
}

void MainUpdater::AdsClick()
{
    // Only web addresses: a file or program path from the network is never opened.
    const QUrl url(m_answer.adsurl.trimmed(), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    // A text without a scheme is dropped too, and so is a web address without a host.
    if (!url.isValid() || url.host().isEmpty() || (scheme != u"http" && scheme != u"https"))
        return;
    if (m_openUrl)
        m_openUrl(url);
}

// Any difference between the local and the announced version text triggers a refresh. The running
// updater is ended first, then Timer_updateTimer downloads; calling again while the timer runs
// starts the three seconds anew.
void MainUpdater::checkupdater()
{
    if (m_answer.isupupdate != 1 || m_paths.installed)
        return;
    const QString local = getfileversion(updaterPath());
    if (local == m_answer.updateversion)
        return;
    // Only the updater of this installation holds the file we replace.
    if (m_endProcess)
        m_endProcess(updaterPath());
    m_timer->start();
}

void MainUpdater::Timer_updateTimer()
{
    // A single-shot timer has already stopped when it fires; this matters for direct calls, where
    // a pending timeout would otherwise ask for the download again.
    m_timer->stop();
    downupdate(m_answer.downupdateurl, updaterPath());
}

void MainUpdater::downupdate(const QString &picurl, const QString &fname)
{
    if (m_refreshJob && !m_refreshJob->isFinished())
        return;
    // Cleared so that progress arriving before begin shows 0.00 and not a share of the previous
    // length.
    m_refreshLength = 0;
    // The updater is a program: kept only when it is a whole one for this
    // platform, written only inside the program folder.
    DownloadCheck check;
    check.sha256 = m_answer.updatesha256.toLatin1();
    check.program = true;
    check.root = QFileInfo(fname).absolutePath();
    m_refreshJob = downfile(picurl, fname, m_settings.httpOptions(), check, this);
    connect(m_refreshJob, &HttpJob::begin, this, [this](qint64 total) {
        laymsg(tr("升级程序更新(00.00%)"), 100, m_host);
        m_refreshLength = total;
    });
    connect(m_refreshJob, &HttpJob::progress, this, [this](qint64 received, qint64) {
        // Looked up for each progress signal, because there may be no toast label at that moment.
        if (QLabel *panel = Toast::global()->label())
            panel->setText(tr("升级程序更新(") + percentText(received, m_refreshLength) + QStringLiteral("%)"));
    });
    connect(m_refreshJob, &HttpJob::finished, this, [this](HttpJob *job) {
        if (job->ok()) {
            laymsg(tr("升级程序更新(100.00%)"), 3, m_host);
            Q_EMIT updaterRefreshed(true, {});
        } else {
            laymsg(tr("升级程序更新失败"), 3, m_host);
            Q_EMIT updaterRefreshed(false, job->errorMessage());
        }
    });
}

void MainUpdater::N12Click()
{
    if (m_paths.installed) {
        showMessage(tr("友情提示"), packageUpdateNote());
        return;
    }
    if (!QFileInfo(updaterPath()).isFile()) {
        laymsg(tr("升级文件不存在,请确认"), 0, m_host);
        return;
    }
    if (m_upgradeJob && !m_upgradeJob->isFinished())
        return;
    // The updater ends this program before it knows whether there is
    // anything to fetch: ask first, and stay when there is nothing to gain.
    laymsg(tr("正在检查更新……"), 30, m_host);
    m_upgradeJob = httpget(plainQueryUrl(m_settings.serviceBase), {}, {}, kCodePageUtf8, 1,
                           m_settings.httpOptions(m_paths.logdir), this);
    connect(m_upgradeJob, &HttpJob::finished, this, [this](HttpJob *job) {
        const QString body = job->text();
        if (!acceptedByComparison(body)) {
            const QString offline = tr("无法连接升级服务，请检查网络后再试。软件没有关闭。");
            laymsg(offline, 3, m_host);
            Q_EMIT upgradeChecked(false, offline);
            return;
        }
        const UpdateAnswer online = parseAnswer(body);
        if (online.version == mainVersion() && online.subversion == subVersion()) {
            const QString current = tr("当前软件为最新版本无须升级");
            laymsg(current, 3, m_host);
            Q_EMIT upgradeChecked(false, current);
            return;
        }
        handOverToUpdater();
    });
}

void MainUpdater::handOverToUpdater()
{
    if (m_quitGate && !m_quitGate()) {
        Q_EMIT upgradeChecked(false, {});
        return;
    }
    if (!startUpdater()) {
        const QString failed = tr("无法启动升级程序");
        laymsg(failed, 0, m_host);
        Q_EMIT upgradeChecked(false, failed);
        return;
    }
    Q_EMIT upgradeChecked(true, {});
    Q_EMIT quitRequested();
}

QString MainUpdater::comparisonReport(const QString &version, const QString &subversion)
{
    // Both parts have to match: the same main version with a different sub-version is still
    // reported as upgradable.
    const bool current = version == mainVersion() && subversion == subVersion();
    const QStringList lines = {
        current ? tr("当前软件为最新版本无须升级") : tr("当前软件可以升级"),
        QString(),
        tr("线上主版本：") + version,
        tr("当前主版本：") + mainVersion(),
        QString(),
        tr("线上子版本：") + subversion,
        tr("当前子版本：") + subVersion(),
    };
    return lines.join(QStringLiteral("\r\n"));
}

void MainUpdater::N14Click()
{
    // The package manager knows the versions there are; the service does not
    // speak for a package.
    if (m_paths.installed) {
        const QString report = packageUpdateNote() + QStringLiteral("\r\n\r\n") + tr("当前主版本：") + mainVersion()
            + QStringLiteral("\r\n") + tr("当前子版本：") + subVersion();
        showMessage(tr("友情提示"), report);
        Q_EMIT comparisonShown(report);
        return;
    }
    // Each call runs its own query. The reply is parsed into a local variable, so m_answer, the
    // advert and the updater refresh stay as start-up left them.
    HttpJob *job = httpget(plainQueryUrl(m_settings.serviceBase), {}, {}, kCodePageUtf8, 1,
                           m_settings.httpOptions(m_paths.logdir), this);
    connect(job, &HttpJob::finished, this, [this](HttpJob *done) {
        const QString body = done->text();
        if (!acceptedByComparison(body)) {
            const QString offline = tr("您还未连网,请检查您的网络连");
            laymsg(offline, 0, m_host);
            Q_EMIT comparisonShown(offline);
            return;
        }
        const UpdateAnswer online = parseAnswer(body);
        const QString report = comparisonReport(online.version, online.subversion);
        showMessage(tr("友情提示"), report);
        Q_EMIT comparisonShown(report);
    });
}

} // namespace pixvane
