/*
 * Takes over the desktop's URL handling for a set of schemes and fetches each address it is
 * handed, following by hand a plain-http redirect to 127.0.0.1. open() prepares the TLS settings
 * and hands the request to load(), which calls itself again for such a redirect; what happened
 * collects in the public members. Replies arrive through the event loop, so one has to run before
 * those members change.
 */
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
    load(request);
}

void BrowserStandIn::load(QNetworkRequest request)
{
    // A browser follows a page's redirect to this computer's own loopback
    // address (a desktop sign-in's return), which Qt's policy would refuse
    // as a step down from https.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    QNetworkReply *reply = mManager.get(request);
    connect(reply, &QNetworkReply::finished, this, [this, reply] {
        reply->deleteLater();
        // Without a Location header this is the page's own address, so the isValid() test below
        // keeps a loopback page from being fetched again and again.
        const QUrl target = reply->url().resolved(reply->header(QNetworkRequest::LocationHeader).toUrl());
        if (reply->header(QNetworkRequest::LocationHeader).isValid() && target.scheme() == QLatin1String("http")
            && target.host() == QLatin1String("127.0.0.1")) {
            redirected.append(target);
            load(QNetworkRequest(target));
            return;
        }
        if (reply->error() == QNetworkReply::NoError)
            ++pagesLoaded;
    });
}
