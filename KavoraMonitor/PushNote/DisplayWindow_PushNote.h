#pragma once
#include <QString>
#include <QUrl>
#include <QWidget>

class QLabel;
class QPushButton;
class DisplayController_PushNote;

// One note in a small borderless window at the top right of the screen: the
// product's mark and the message. A quota note keeps close and upgrade
// buttons and ignores clicks; a note with a link opens it when its text is
// clicked; any other note goes away on a click.
class DisplayWindow_PushNote : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kWidth = 330;
    static constexpr int kHeight = 80;

    explicit DisplayWindow_PushNote(DisplayController_PushNote *controller);

    void setTitle(const QString &title) { setWindowTitle(title); }
    void setMessage(const QString &message);
    void setDisplayPath(const QString &path) { mFilePath = path; }
    void setClickableUrl(const QUrl &url);
    // Whether anyone acts on the upgrade button (else a quota note has none).
    void setUpgradeOffered(bool offered) { mUpgradeOffered = offered; }
    QString message() const;
    DisplayController_PushNote *displayController() const { return mController; }
    bool isClickLinkPresent() const { return mIsClickLinkPresent; }
    bool isInsideTextView() const { return mIsInsideTextView; }

    void showMessage();
    void closeNotificationWindow();

    QLabel *messageField;
    QPushButton *closeButton;
    QPushButton *upgradeButton;

signals:
    void upgradeAccount();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool isQuotaNote() const;
    void zoomText(bool bold);

    DisplayController_PushNote *mController;
    QUrl mClickLink;
    QString mFilePath;
    bool mIsClickLinkPresent = false;
    bool mIsInsideTextView = false;
    bool mUpgradeOffered = false;
};
