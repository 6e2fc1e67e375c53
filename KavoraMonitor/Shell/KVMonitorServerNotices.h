#pragma once
#include <QDateTime>
#include <QObject>
#include <QUrl>
#include <QVariantMap>

class QNetworkAccessManager;
class QTimer;

// The service's desktop notice (an offer or news for the account), asked
// at most once in 24 hours: a request sooner than that only arms a timer
// for the rest of the day. The time of the last request is the user's own
// file. The account's credentials travel in the form body, encoded as a
// form; a notice needs a title and a text, and only https addresses of its
// page and pictures are kept. Main thread only.
class KVMonitorServerNotices : public QObject
{
    Q_OBJECT
public:
    static constexpr qint64 kDaySeconds = 86400;

    explicit KVMonitorServerNotices(const QString &home, QObject *parent = nullptr);
    ~KVMonitorServerNotices() override;

    void NotificationMessageDisplay();
    // When the notice was last asked for; invalid when never.
    QDateTime lastRequest() const;
    bool isTimerArmed() const;

signals:
    // The offer: "TITLE", "desc" and, when they are https addresses,
    // "Button_LINK" and the pictures "LHS_IMG" and "Button_IMG".
    void noticeReceived(const QVariantMap &offer);

private:
    void callNotificationURL(const QString &account, const QString &password);
    void parsedListingOutput(const QByteArray &reply);
    QString lastRequestFile(const QString &account) const;

    QString mHome;
    QString mAccount;
    QNetworkAccessManager *mNetwork;
    QTimer *notificationTimer;
};
