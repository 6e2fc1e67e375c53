#pragma once
#include <QUrl>
#include <QVariantMap>
#include <QWidget>

#include <functional>

class QLabel;
class QNetworkAccessManager;
class QProgressBar;
class QPushButton;

// The service's offer for the account, in a small borderless window at the
// top right of the screen: the account and its quota, the offer's title and
// text, its picture, and a button (the offer's own picture, or "Upgrade
// Now") that opens the offer's page. Pictures come over https from the
// service, trusting its configured authority; the page opens only when it
// is an https address. Main thread.
class KVPromotionWindow : public QWidget
{
    Q_OBJECT
public:
    // Largest picture taken from the service.
    static constexpr qint64 kMaxPictureBytes = 2 * 1024 * 1024;

    explicit KVPromotionWindow(QWidget *parent = nullptr);

    // details: the account's "Username", "UsedQuota", "TotalQuota",
    // "PercentageQuota", "QuotaText" (the usage sentence), "UnlimitedQuota"
    // and the offer's "TITLE", "desc", "LHS_IMG" and
    // "Button_IMG" (picture addresses) and "Button_LINK".
    void displayDesktopNotificationWithData(const QVariantMap &details);
    QUrl notificationURL() const { return mNotificationURL; }
    // Opens the offer's page.
    void openNotificationURL();

signals:
    // A picture of the offer came and is shown.
    void pictureShown();

private:
    void loadPicture(const QString &address, const std::function<void(const QPixmap &)> &show);

    QNetworkAccessManager *mNetwork;
    QUrl mNotificationURL;
    QLabel *usernameTextField;
    QLabel *quotaText;
    QProgressBar *quotaLevelIndicator;
    QLabel *titleMessage;
    QLabel *descMessage;
    QLabel *leftImageView;
    QPushButton *upgradeButton;
};
