#pragma once

#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;

// "关于我们": customer service code, the developer's line and the program's
// version. The developer text is fetched afresh every time the window shows.
class TForm_about : public QWidget {
    Q_OBJECT
public:
    explicit TForm_about(std::function<QString()> copyright, QWidget *parent = nullptr);

    // The version this program was built as.
    static QString aboutVersion();

    // An installed program (a package) shows that its updates come from the
    // package manager.
    void setPackaged(bool packaged);

public Q_SLOTS:
    void copyClick();

protected:
    void showEvent(QShowEvent *event) override;

private:
    std::function<QString()> m_copyright;
    QLabel *m_developer = nullptr;
    QLabel *m_packageNote = nullptr;
};
