#include "shell/aboutwindow.h"

#include "widgets/decor.h"
#include "widgets/toast.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

TForm_about::TForm_about(std::function<QString()> copyright, QWidget *parent)
    : QWidget(parent, Qt::Window)
    , m_copyright(std::move(copyright))
{
    setObjectName(QStringLiteral("TForm_about"));
    setWindowTitle(tr("关于我们"));
    setWindowFlags(Qt::Window | Qt::WindowCloseButtonHint | Qt::WindowTitleHint);
    resize(547, 288);

    auto *service = new QGroupBox(tr("客服信息"), this);
    service->setObjectName(QStringLiteral("serviceGroup"));
    m_service = service;
    auto *code = new QLabel(service);
    m_code = code;
    code->setObjectName(QStringLiteral("Image1"));
    code->setFixedSize(190, 190);
    code->setAlignment(Qt::AlignCenter);
    code->setStyleSheet(QStringLiteral("background: white; border: 1px solid #ddd;"));
    service->hide(); // until a code is supplied
    auto *scan = new QLabel(tr("微信扫一扫添加客服"), service);
    scan->setAlignment(Qt::AlignCenter);
    scan->setWordWrap(true); // the code's width, in any language
    auto *left = new QVBoxLayout(service);
    left->addWidget(code, 0, Qt::AlignHCenter);
    left->addWidget(scan);
    left->addStretch();

    auto *developer = new QGroupBox(tr("开发者信息"), this);
    m_developer = new QLabel(developer);
    m_developer->setObjectName(QStringLiteral("Label1"));
    m_developer->setWordWrap(true);
    m_developer->setTextFormat(Qt::PlainText); // the text comes from the network
    m_developer->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_developer->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_developer->setMinimumWidth(279);
    auto *copy = new QPushButton(tr("复制"), developer);
    copy->setObjectName(QStringLiteral("CnButton1"));
    copy->setCursor(Qt::PointingHandCursor);
    copy->setStyleSheet(QStringLiteral("QPushButton { background: rgb(66,139,202); color: white; border: none; padding: 2px 14px; }"
                                       "QPushButton:hover { background: rgb(86,159,222); }"));
    auto *version = new QLabel(tr("版本 ") + aboutVersion(), developer);
    version->setObjectName(QStringLiteral("lab_version"));
    version->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Name, licence and homepage: what the program is, whoever runs it.
    auto *product = new QLabel(developer);
    product->setObjectName(QStringLiteral("lab_product"));
    product->setTextFormat(Qt::RichText);
    product->setOpenExternalLinks(true);
    product->setWordWrap(true);
    // The version has its own line below.
    product->setText(QStringLiteral("<b>pixvane</b><br>%1<br><a href=\"%2\">%2</a>")
                         .arg(tr("许可：专有软件，保留所有权利").toHtmlEscaped(), homepage().toHtmlEscaped()));
    auto *bottom = new QHBoxLayout;
    bottom->addWidget(version);
    bottom->addStretch();
    bottom->addWidget(copy);
    m_packageNote = new QLabel(pixvane::packageUpdateNote(), developer);
    m_packageNote->setObjectName(QStringLiteral("lab_package"));
    m_packageNote->setWordWrap(true);
    m_packageNote->hide();
    auto *right = new QVBoxLayout(developer);
    right->addWidget(m_developer, 1);
    right->addWidget(product);
    right->addWidget(m_packageNote);
    // Without the service's text the group starts with what the program is.
    right->addStretch(0);
    right->addLayout(bottom);

    auto *layout = new QHBoxLayout(this);
    layout->addWidget(service, 219);
    layout->addWidget(developer, 302);
    connect(copy, &QPushButton::clicked, this, &TForm_about::copyClick);
}

QString TForm_about::aboutVersion()
{
    return QStringLiteral(PIXVANE_VERSION);
}

QString TForm_about::homepage()
{
    return QStringLiteral("https://pixvane.org/");
}

// Works on the path text only and does not check that the file exists. With "/usr/bin" and
// installed set, cleanPath folds the ".." and gives "/usr/share/pixvane/contact.png"; not
// installed, the result is "/usr/bin/contact.png".
QString TForm_about::contactPicturePath(const QString &programFolder, bool installed)
{
    const QDir folder(programFolder);
    return installed ? QDir::cleanPath(folder.filePath(QStringLiteral("../share/pixvane/contact.png")))
                     : folder.filePath(QStringLiteral("contact.png"));
}

bool TForm_about::setContactPicture(const QString &path)
{
    QPixmap picture;
    // An empty path, a missing file or a folder skips the load, and a file that cannot be decoded
    // leaves the pixmap null. All of these end in the same hidden state.
    if (!path.isEmpty() && QFileInfo(path).isFile())
        picture.load(path);
    const bool shown = !picture.isNull();
    if (shown)
        m_code->setPixmap(picture.scaled(m_code->size() - QSize(8, 8), Qt::KeepAspectRatio, Qt::SmoothTransformation));
    else
        m_code->clear();
    // Hiding the group takes the caption away with the picture, and the layout gives the width to
    // the developer box.
    m_service->setVisible(shown);
    return shown;
}

void TForm_about::setPackaged(bool packaged)
{
    m_packageNote->setVisible(packaged);
}

void TForm_about::showEvent(QShowEvent *event)
{
    m_developer->setText(m_copyright ? m_copyright() : QString());
    m_developer->setVisible(!m_developer->text().trimmed().isEmpty());
    QWidget::showEvent(event);
}

// Reads the label rather than calling the callback again, so the clipboard gets exactly the text
// on screen.
void TForm_about::copyClick()
{
    QApplication::clipboard()->setText(m_developer->text());
    pixvane::laymsg(tr("复制成功"), 0, this);
}
