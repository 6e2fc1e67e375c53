#pragma once
#include <QList>
#include <QNetworkAccessManager>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

// The user's web browser for the pages the application opens through the
// desktop's URL handler: while it lives it takes every address of its
// schemes (https unless told), loads the page or file (trusting the given
// authority besides the system's) and keeps the addresses, which tests read.
class BrowserStandIn : public QObject
{
    Q_OBJECT
public:
    explicit BrowserStandIn(const QString &caCertificate, const QStringList &schemes = {QStringLiteral("https")});
    ~BrowserStandIn() override;

    QList<QUrl> opened;
    // The loopback addresses pages sent it back to, in order.
    QList<QUrl> redirected;
    int pagesLoaded = 0;

public slots:
    void open(const QUrl &url);

private:
    void load(QNetworkRequest request);

    QNetworkAccessManager mManager;
    QString mCaCertificate;
    QStringList mSchemes;
};
