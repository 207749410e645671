#include "shell/presetcontrol.h"

#include "batch/presets.h"
#include "widgets/toast.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QToolButton>

#include <algorithm>

using namespace pixvane;

PresetControl::PresetControl(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("presetControl"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    auto *label = new QLabel(tr("预设"));
    label->setMinimumWidth(label->sizeHint().width());
    m_list = new QComboBox;
    m_list->setObjectName(QStringLiteral("presets"));
    // A long name does not widen the window: the list shows it whole.
    m_list->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_list->setMinimumContentsLength(8);
    m_list->setToolTip(tr("选择预设，把它的设置放到窗口中（不含文件列表）"));
    label->setBuddy(m_list);
    m_actions = new QToolButton;
    m_actions->setObjectName(QStringLiteral("presetActions"));
    m_actions->setText(QStringLiteral("…"));
    m_actions->setPopupMode(QToolButton::InstantPopup);
    m_actions->setToolTip(tr("保存或删除预设"));
    m_actions->setAccessibleName(tr("保存或删除预设"));
    auto *menu = new QMenu(m_actions);
    m_save = menu->addAction(tr("保存预设…"));
    m_save->setObjectName(QStringLiteral("savePreset"));
    m_remove = menu->addAction(tr("删除预设"));
    m_remove->setObjectName(QStringLiteral("deletePreset"));
    m_actions->setMenu(menu);
    row->addWidget(label);
    row->addWidget(m_list);
    row->addWidget(m_actions);

    connect(m_list, &QComboBox::activated, this, [this](int index) {
        const QString name = m_list->itemText(index);
        if (!pick(name)) {
            laymsg(tr("预设“%1”已不存在").arg(name), 3, window());
            reload();
        }
        showState();
    });
    connect(m_save, &QAction::triggered, this, &PresetControl::askAndSave);
    connect(m_remove, &QAction::triggered, this, &PresetControl::askAndRemove);
    showState();
}

void PresetControl::setFile(const QString &file)
{
    m_file = file;
    reload();
}

void PresetControl::reload()
{
    const QString keep = chosen();
    m_list->clear();
    if (!m_file.isEmpty())
        m_list->addItems(presetNames(m_file));
    m_list->setCurrentIndex(-1);
    for (int i = 0; i < m_list->count(); ++i)
        if (m_list->itemText(i).compare(keep, Qt::CaseInsensitive) == 0)
            m_list->setCurrentIndex(i);
    showState();
}

QString PresetControl::chosen() const
{
    return m_list->currentIndex() >= 0 ? m_list->currentText() : QString();
}

void PresetControl::showState()
{
    setEnabled(!m_file.isEmpty());
    m_list->setEnabled(m_list->count() > 0);
    m_list->setPlaceholderText(m_list->count() > 0 ? tr("选择预设") : tr("没有预设"));
    m_remove->setEnabled(m_list->currentIndex() >= 0);
}

bool PresetControl::pick(const QString &name)
{
    if (m_file.isEmpty())
        return false;
    const std::optional<JobOptions> preset = loadPreset(m_file, name, m_current ? m_current() : JobOptions());
    if (!preset)
        return false;
    if (m_apply)
        m_apply(*preset);
    const int index = m_list->findText(name.trimmed(), Qt::MatchFixedString);
    if (index >= 0)
        m_list->setCurrentIndex(index);
    showState();
    return true;
}

Result PresetControl::save(const QString &name)
{
    if (m_file.isEmpty() || !m_current)
        return Result::failure(tr("没有可保存预设的设置文件夹"));
    const Result saved = savePreset(m_file, name, m_current());
    if (saved) {
        m_list->setCurrentIndex(-1);
        reload();
        const int index = m_list->findText(name.trimmed(), Qt::MatchFixedString);
        if (index >= 0)
            m_list->setCurrentIndex(index);
        showState();
    }
    return saved;
}

void PresetControl::askAndSave()
{
    QString name = chosen();
    for (;;) {
        bool ok = false;
        name = QInputDialog::getText(window(), tr("保存预设"), tr("预设名称："), QLineEdit::Normal, name, &ok).trimmed();
        if (!ok)
            return;
        const QString problem = presetNameProblem(name);
        if (problem.isEmpty())
            break;
        QMessageBox::warning(window(), tr("保存预设"), problem);
    }
    const QStringList known = presetNames(m_file);
    const bool exists = std::any_of(known.cbegin(), known.cend(), [&](const QString &other) {
        return other.compare(name, Qt::CaseInsensitive) == 0;
    });
    if (exists
        && QMessageBox::question(window(), tr("保存预设"), tr("预设“%1”已存在，要替换吗？").arg(name),
                                 QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Cancel)
            != QMessageBox::Ok)
        return;
    if (const Result r = save(name); !r)
        QMessageBox::warning(window(), tr("保存预设"), tr("预设保存失败：") + r.message);
    else
        laymsg(tr("已保存预设“%1”").arg(name), 2, window());
}

void PresetControl::askAndRemove()
{
    const QString name = chosen();
    if (name.isEmpty())
        return;
    if (QMessageBox::question(window(), tr("删除预设"), tr("删除预设“%1”？").arg(name),
                              QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Cancel)
        != QMessageBox::Ok)
        return;
    if (const Result r = removePreset(m_file, name); !r)
        QMessageBox::warning(window(), tr("删除预设"), tr("预设删除失败：") + r.message);
    m_list->setCurrentIndex(-1);
    reload();
}
