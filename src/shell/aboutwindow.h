#pragma once

#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;

// "关于我们": customer service code, the developer's line, the program's
// name, version, licence and homepage. The developer text is fetched afresh
// every time the window shows. The code is a picture supplied with the
// program ("contact.png"); without one, the code and its caption stay hidden.
class TForm_about : public QWidget {
    Q_OBJECT
public:
    explicit TForm_about(std::function<QString()> copyright, QWidget *parent = nullptr);

    // The version this program was built as.
    static QString aboutVersion();

    // An installed program (a package) shows that its updates come from the
    // package manager.
    void setPackaged(bool packaged);

    // The customer service code; false (and the code hidden) when path holds
    // no picture.
    bool setContactPicture(const QString &path);
    // Where a program supplies its code: beside it, or installed, in its
    // share folder.
    static QString contactPicturePath(const QString &programFolder, bool installed);
    static QString homepage();

public Q_SLOTS:
    void copyClick();

protected:
    void showEvent(QShowEvent *event) override;

private:
    std::function<QString()> m_copyright;
    QLabel *m_developer = nullptr;
    QLabel *m_packageNote = nullptr;
    QWidget *m_service = nullptr;
    QLabel *m_code = nullptr;
};
