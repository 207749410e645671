#include "widgets/decor.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGridLayout>
#include <QLabel>
#include <QLibraryInfo>
#include <QLinearGradient>
#include <QLocale>
#include <QMessageBox>
#include <QPainter>
#include <QPointer>
#include <QSpacerItem>
#include <QStyle>
#include <QTimer>
#include <QTextStream>
#include <QTranslator>

#include <algorithm>
#include <limits>

namespace pixvane {

void setTextColour(QLabel *label, const QColor &colour)
{
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, colour);
    label->setPalette(pal);
}

int progressValue(qint64 bytes)
{
    // Clamped before the cast, which could not hold larger counts: 3 GiB (3221225472) gives
    // 2147483647, and -1 gives 0.
    return static_cast<int>(qBound(qint64(0), bytes, qint64(std::numeric_limits<int>::max())));
}

QPixmap sidePanel(const QSize &size)
{
    QPixmap pixmap(size);
    QPainter p(&pixmap);
    // Both ends have x = 0, so the colour changes from top to bottom only.
    QLinearGradient gradient(0, 0, 0, size.height());
    gradient.setColorAt(0, QColor(30, 159, 255));
    gradient.setColorAt(1, QColor(12, 70, 140));
    p.fillRect(pixmap.rect(), gradient);
    return pixmap;
}

void drawSideCaption(QPainter *painter, const QSize &size, const QString &caption, int pointSize)
{
    painter->setPen(Qt::white);
    QFont f = painter->font();
    f.setPointSize(pointSize);
    f.setBold(true);
    painter->setFont(f);
    painter->drawText(QRect(0, 160, size.width(), 24), Qt::AlignCenter, caption);
}

namespace {

void centreOver(QWidget *box, const QWidget *window)
{
    const QRect over = window->frameGeometry();
    const QRect frame = box->frameGeometry();
    const QPoint inset = box->geometry().topLeft() - frame.topLeft();
    box->move(over.center() - QPoint(frame.width() / 2, frame.height() / 2) + inset);
}

// Opens the box once its window is on the screen.
class OpenWhenShown : public QObject {
public:
    // The box is the parent, so a box destroyed before its window shows takes the filter with it.
    OpenWhenShown(QMessageBox *box, QWidget *window)
        : QObject(box), m_box(box), m_window(window)
    {
        window->installEventFilter(this);
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_window && event->type() == QEvent::Show) {
            // Removed at the first Show, so hiding and showing the window again does not open the
            // box twice.
            m_window->removeEventFilter(this);
            // After the window's own placement has been applied.
            QTimer::singleShot(0, m_box, [box = m_box, window = m_window] {
                // Either may be gone by the time the timer fires. If the window was hidden again
                // meanwhile, openMessageOver sets up a new filter.
                if (box && window)
                    openMessageOver(box, window);
            });
            // Not a plain delete, as this object's own eventFilter is still running. The timer
            // holds its own copies of the pointers and does not need it.
            deleteLater();
        }
        // The event goes on to the window, which shows as usual.
        return false;
    }

private:
    QPointer<QMessageBox> m_box;
    QPointer<QWidget> m_window;
};

} // namespace

int titleWidth(const QWidget *window, const QString &title)
{
    // Window managers draw titles in their own, often bold and larger, font.
    QFont font = window->font();
    font.setBold(true);
    font.setPointSizeF(font.pointSizeF() * 1.15);
    const QFontMetrics metrics(font);
    // The larger of the style's bar height and the text height plus 12 counts: with 30 from the
    // style and a text height of 20 the bar is 32, so a title 200 wide asks for 200 + 4 * 32 =
    // 328.
    const int bar = std::max(window->style()->pixelMetric(QStyle::PM_TitleBarHeight), metrics.height() + 12);
    return metrics.horizontalAdvance(title) + 4 * bar; // the icon, close and the other buttons
}

void openMessageOver(QMessageBox *box, QWidget *window)
{
    // Without a window the box opens wherever the system puts it; with a hidden one, opening is
    // left to the filter, which the box owns.
    if (!window || !window->isVisible()) {
        if (window)
            new OpenWhenShown(box, window);
        else
            box->open();
        return;
    }
    // The mark stays on the box, so opening it again adds no second spacer. The title is measured
    // this one time and has to be set before the first call.
    if (!box->property("pixvaneTitleRoom").toBool()) {
        // A message box sizes itself to its text; an empty item of this
        // width across the row of its buttons keeps the title whole.
        box->setProperty("pixvaneTitleRoom", true);
        if (auto *grid = qobject_cast<QGridLayout *>(box->layout()))
            grid->addItem(new QSpacerItem(titleWidth(box, box->windowTitle()), 0, QSizePolicy::Fixed, QSizePolicy::Fixed),
                          std::max(0, grid->rowCount() - 1), 0, 1, std::max(1, grid->columnCount()));
    }
    // Returns at once, without waiting for an answer. It comes before the centring because showing
    // the box settles its size.
    box->open();
    centreOver(box, window);
    // The frame is known only once the box is framed: place it again then.
    QTimer::singleShot(0, box, [box, window = QPointer<QWidget>(window)] {
        if (window)
            centreOver(box, window);
    });
}

bool installQtTranslations(const QLocale &locale)
{
    // Remembers the translator across calls; the application owns it, and the pointer turns null
    // if it is destroyed there.
    static QPointer<QTranslator> installed;
    if (installed) {
        // The old texts go before the new ones are looked for, so a failed load leaves Qt's
        // built-in English, not the previous language.
        QCoreApplication::removeTranslator(installed);
        delete installed;
    }
    auto *translator = new QTranslator(QCoreApplication::instance());
    // "qt" names the catalogue of every Qt module installed for the language.
    if (!translator->load(locale, QStringLiteral("qt"), QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        // Deleted here, or each failed call would leave a translator hanging on the application.
        delete translator;
        return false;
    }
    QCoreApplication::installTranslator(translator);
    installed = translator;
    return true;
}

void applyLanguage(Language language)
{
    installTranslation(language);
    if (language == Language::Chinese) {
        const QLocale system = QLocale::system();
        // A zh_TW desktop keeps zh_TW; a German desktop set to Chinese gets zh_CN.
        installQtTranslations(system.language() == QLocale::Chinese ? system
                                                                     : QLocale(QLocale::Chinese, QLocale::China));
    } else {
        // A false result does no harm here: the call has already removed the Chinese texts.
        installQtTranslations(QLocale(QLocale::English));
    }
}

QString packageUpdateNote()
{
    return QCoreApplication::translate("pixvane", "由软件包安装：更新请用软件包管理器。");
}

int handleProgramArguments(const QString &program, const QString &description, const QStringList &arguments)
{
    // An error wins over help, and help over version, so "--help --version" prints the usage
    // alone. Callers exit on 2 or 0 and go on at -1.
    const ProgramArguments args = scanProgramArguments(arguments);
    if (!args.error.isEmpty()) {
        QTextStream(stderr) << program << ": " << args.error << "\n";
        return 2;
    }
    if (args.help) {
        QTextStream(stdout) << "Usage: " << program << " [--lang zh|en]\n"
                            << description << "\n"
                               "\n"
                               "Options:\n"
                               "  --lang zh|en  Language of the window; default: the setting \"lang\" in\n"
                               "                config.ini, else Chinese on a Chinese desktop, English on others.\n"
                               "  --version     Show the version and exit.\n"
                               "  -h, --help    Show this help and exit.\n";
        return 0;
    }
    if (args.version) {
        QTextStream(stdout) << program << " " << QStringLiteral(PIXVANE_VERSION) << "\n";
        return 0;
    }
    return -1;
}

Language programLanguage(const QStringList &arguments, const QString &configini)
{
    // Looks at no scan error, so handleProgramArguments should have dealt with the arguments
    // first.
    return chooseLanguage(scanProgramArguments(arguments).lang, languageSetting(configini), QLocale::system());
}

} // namespace pixvane
