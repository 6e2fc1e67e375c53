#pragma once
#include <QList>
#include <QNetworkAccessManager>
#include <QObject>
#include <QString>
#include <QUrl>

// The user's web browser for the pages the application opens through the
// desktop's URL handler: while it lives it takes every https address, loads
// the page (trusting the given authority besides the system's) and keeps
// the addresses, which tests read.
class BrowserStandIn : public QObject
{
    Q_OBJECT
public:
    explicit BrowserStandIn(const QString &caCertificate);
    ~BrowserStandIn() override;

    QList<QUrl> opened;
    int pagesLoaded = 0;

public slots:
    void open(const QUrl &url);

private:
    QNetworkAccessManager mManager;
    QString mCaCertificate;
};
