#include "shell/namesdialog.h"

#include "batch/jobplan.h"
#include "imaging/formats.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace pixvane {

OutputNamesDialog::OutputNamesDialog(const QString &pattern, const QString &sizes, const QString &formats,
                                     int resizeMode, QWidget *parent)
    : QDialog(parent)
    , m_resizeMode(resizeMode)
{
    setObjectName(QStringLiteral("outputNamesDialog"));
    setWindowTitle(tr("输出文件名与多个尺寸"));
    m_pattern = new QLineEdit(pattern);
    m_pattern->setObjectName(QStringLiteral("namePattern"));
    m_pattern->setPlaceholderText(QStringLiteral("{name}"));
    m_sizes = new QLineEdit(sizes);
    m_sizes->setObjectName(QStringLiteral("sizeList"));
    m_sizes->setPlaceholderText(resizeMode == 3 ? QStringLiteral("800x600,1600x1200") : QStringLiteral("480,960"));
    m_formats = new QLineEdit(formats);
    m_formats->setObjectName(QStringLiteral("formatList"));
    m_formats->setPlaceholderText(QStringLiteral("webp,jpg"));
    auto *form = new QFormLayout;
    form->addRow(tr("文件名格式"), m_pattern);
    form->addRow(tr("多个尺寸"), m_sizes);
    form->addRow(tr("多个格式"), m_formats);
    auto *help = new QLabel(
        tr("占位符：{name} 源文件名，{ext} 源扩展名，{width} {height} 输出的宽和高，{n} 在列表中的序号，{date} 拍摄日期（没有时为修改日期）。扩展名总是输出格式的。")
        + u'\n'
        + tr("尺寸和格式用逗号分隔，每个源文件按每种尺寸和格式各输出一个文件；多个尺寸时文件名默认为 {name}_{width}。留空则用主界面的设置。"));
    help->setWordWrap(true);
    m_problem = new QLabel;
    m_problem->setObjectName(QStringLiteral("namesProblem"));
    m_problem->setWordWrap(true);
    m_problem->setStyleSheet(QStringLiteral("color: #c0392b"));
    m_problem->hide();
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(help);
    layout->addWidget(m_problem);
    layout->addWidget(buttons);
    resize(460, sizeHint().height());
}

QString OutputNamesDialog::pattern() const { return m_pattern->text().trimmed(); }

QString OutputNamesDialog::sizes() const { return m_sizes->text().trimmed(); }

QString OutputNamesDialog::formats() const { return m_formats->text().trimmed(); }

QString OutputNamesDialog::problem() const
{
    QString unknown;
    if (!pattern().isEmpty())
        switch (namePatternProblem(pattern(), &unknown)) {
        case NamePatternProblem::None: break;
        case NamePatternProblem::Empty: return tr("文件名格式不能为空");
        case NamePatternProblem::Separator: return tr("文件名格式不能包含文件夹：%1").arg(pattern());
        case NamePatternProblem::Unknown: return tr("文件名格式中有未知的占位符：%1").arg(unknown);
        }
    QList<QSize> sizeList;
    if (!sizes().isEmpty() && !parseSizeList(sizes(), m_resizeMode, &sizeList))
        return m_resizeMode == 3 ? tr("多个尺寸应为逗号分隔的宽x高，如 800x600,1600x1200")
                                 : tr("多个尺寸应为逗号分隔的正整数，如 480,960");
    for (const QString &format : parseFormatList(formats()))
        if (!imaging::encoderFor(format))
            return tr("不支持的输出格式：%1").arg(format);
    if (sizeList.size() > 1 && !pattern().isEmpty() && !pattern().contains(QStringLiteral("{width}"))
        && !pattern().contains(QStringLiteral("{height}")))
        return tr("输出多个尺寸时，文件名格式须含 {width} 或 {height}");
    return {};
}

void OutputNamesDialog::accept()
{
    if (const QString why = problem(); !why.isEmpty()) {
        m_problem->setText(why);
        m_problem->show();
        return;
    }
    QDialog::accept();
}

} // namespace pixvane
