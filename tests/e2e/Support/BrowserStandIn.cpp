#include "tests/e2e/Support/BrowserStandIn.h"

#include <QDesktopServices>
#include <QNetworkReply>
#include <QSslCertificate>
#include <QSslConfiguration>

BrowserStandIn::BrowserStandIn(const QString &caCertificate, const QStringList &schemes)
    : mCaCertificate(caCertificate), mSchemes(schemes)
{
    for (const QString &scheme : mSchemes)
        QDesktopServices::setUrlHandler(scheme, this, "open");
}

BrowserStandIn::~BrowserStandIn()
{
    for (const QString &scheme : mSchemes)
        QDesktopServices::unsetUrlHandler(scheme);
}

void BrowserStandIn::open(const QUrl &url)
{
    opened.append(url);
    QNetworkRequest request(url);
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.addCaCertificates(QSslCertificate::fromPath(mCaCertificate, QSsl::Pem));
    request.setSslConfiguration(tls);
    QNetworkReply *reply = mManager.get(request);
    connect(reply, &QNetworkReply::finished, this, [this, reply] {
        reply->deleteLater();
        if (reply->error() == QNetworkReply::NoError)
            ++pagesLoaded;
    });
}
