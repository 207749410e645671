#pragma once

#include <QDialog>

class QLabel;
class QLineEdit;

namespace pixvane {

// The compress outputs' name pattern, several sizes and several formats, in
// a small dialog of the "更多选项" menu. OK is taken only when the three
// fields are empty or valid; the dialog says what is wrong otherwise.
class OutputNamesDialog : public QDialog {
    Q_OBJECT
public:
    // resizeMode: the window's size mode (a fit takes boxes as WxH).
    OutputNamesDialog(const QString &pattern, const QString &sizes, const QString &formats, int resizeMode,
                      QWidget *parent = nullptr);
    QString pattern() const;
    QString sizes() const;
    QString formats() const;
    // Why the fields cannot run; empty when they can.
    QString problem() const;

    void accept() override;

private:
    QLineEdit *m_pattern = nullptr;
    QLineEdit *m_sizes = nullptr;
    QLineEdit *m_formats = nullptr;
    QLabel *m_problem = nullptr;
    int m_resizeMode = 0;
};

} // namespace pixvane
