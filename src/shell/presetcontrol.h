#pragma once

#include "batch/joboptions.h"
#include "util/result.h"

#include <QWidget>

#include <functional>

class QAction;
class QComboBox;
class QToolButton;

// The window's presets ("预设"): a list of the saved names, whose choice
// puts that preset into the window's controls, and a menu to save the
// window's settings under a name or delete the preset chosen. The presets
// live in a file of their own (batch/presets.h).
class PresetControl : public QWidget {
    Q_OBJECT
public:
    explicit PresetControl(QWidget *parent = nullptr);

    // The presets file; empty: no presets (the control is disabled).
    void setFile(const QString &file);
    const QString &file() const { return m_file; }
    // The job settings the window shows now, and how it shows others.
    void setSource(std::function<pixvane::JobOptions()> current) { m_current = std::move(current); }
    void setTarget(std::function<void(const pixvane::JobOptions &)> apply) { m_apply = std::move(apply); }

    // Reads the names again; the name chosen stays chosen while it exists.
    void reload();
    // Puts the preset into the window; false when there is none of that name.
    bool pick(const QString &name);
    // Saves the window's settings under name without asking.
    pixvane::Result save(const QString &name);
    // The name chosen in the list, empty for none.
    QString chosen() const;

public Q_SLOTS:
    // Asks for a name (the chosen one offered) and, for a name in use,
    // whether to replace that preset; then saves.
    void askAndSave();
    // Asks, then deletes the chosen preset.
    void askAndRemove();

private:
    void showState();

    QString m_file;
    std::function<pixvane::JobOptions()> m_current;
    std::function<void(const pixvane::JobOptions &)> m_apply;
    QComboBox *m_list = nullptr;
    QToolButton *m_actions = nullptr;
    QAction *m_save = nullptr;
    QAction *m_remove = nullptr;
};
