/*
 * Asks the service for a notice, paces the requests by a time stamp on disk and turns the XML
 * reply into an offer. NotificationMessageDisplay is both the entry point and the timer's slot: it
 * reads the stored login, then either waits for the rest of the day or posts the request and arms
 * the timer for the next one. The stamp file is chosen by account, so the wait counts for each
 * account and survives a restart. The reply arrives later on the event loop and leaves as
 * noticeReceived when it passes the checks.
 */
#include "KavoraMonitor/Shell/KVMonitorServerNotices.h"

#include "CommonSources/AppModels/KVAppSettings.h"
#include "KavoraMonitor/Shell/KVMonitorTrace.h"
#include "CommonSources/Utility/KVStringExtensions.h"
#include "CommonSources/Utility/URLConnection.h"
#include "CommonSources/Utility/KVWebRequest.h"
#include "Platform/PropertyList.h"
#include "CommonSources/Utility/TRLocalizedString.h"

#include <QDir>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>
#include <QXmlStreamReader>

KVMonitorServerNotices::KVMonitorServerNotices(const QString &home, QObject *parent)
    : QObject(parent), mHome(home), mNetwork(KVWebRequest::followRedirectsOnOriginOnly(new QNetworkAccessManager(this))), notificationTimer(new QTimer(this))
{
    // Single shot, because the wait differs from run to run; each run that finds credentials arms
    // it anew.
    notificationTimer->setSingleShot(true);
    connect(notificationTimer, &QTimer::timeout, this, &KVMonitorServerNotices::NotificationMessageDisplay);
}

KVMonitorServerNotices::~KVMonitorServerNotices() = default;

QString KVMonitorServerNotices::lastRequestFile(const QString &account) const
{
    return QDir::cleanPath(TRLocalizedPath(QStringLiteral("DesktopNoticeDateFilePath"), {mHome, account}));
}

QDateTime KVMonitorServerNotices::lastRequest() const
{
    // Goes by mAccount, which is empty until NotificationMessageDisplay has read the login.
    return PropertyList::readFile(lastRequestFile(mAccount)).toMap().value(QStringLiteral("date")).toDateTime();
}

bool KVMonitorServerNotices::isTimerArmed() const
{
    return notificationTimer->isActive();
}

void KVMonitorServerNotices::NotificationMessageDisplay()
{
    // Read again at each run, so a timer armed under one account asks for whichever account is
    // stored when it fires.
    const QVariantMap login = PropertyList::readFile(QDir::cleanPath(TRLocalizedPath(QStringLiteral("LastUserLoginDetailsFilePath"), {mHome})))
                                  .toMap();
    const bool stova = login.value(QStringLiteral("isStova")).toBool();
    mAccount = login.value(stova ? QStringLiteral("Username") : QStringLiteral("KavoraUsername")).toString();
    const QString password =
        KVStringExtensions::decryptedString(login.value(stova ? QStringLiteral("Password") : QStringLiteral("KavoraPassword")).toString());
    // Without credentials no timer is armed, so asking starts again only with another call from
    // outside.
    if (mAccount.isEmpty() || password.isEmpty())
        return;
    const QDateTime last = lastRequest();
    // A missing stamp counts as a full day gone, which makes the first request go out at once.
    const qint64 elapsed = last.isValid() ? last.secsTo(QDateTime::currentDateTime()) : kDaySeconds;
    // Whole hours, as the day is counted: 23 hours and 59 minutes wait.
    if (elapsed / 3600 <= 23) {
        // The timer takes milliseconds: 23 hours and 59 minutes are 86340 s, which divide to 23
        // whole hours, leave 60 s and arm it for 60000 ms. At 86400 s the division gives 24 and
        // the request goes out.
        const qint64 left = kDaySeconds - elapsed;
        notificationTimer->start(int((left > 0 ? left : kDaySeconds) * 1000));
        return;
    }
    callNotificationURL(mAccount, password);
    notificationTimer->start(int(kDaySeconds * 1000));
}

void KVMonitorServerNotices::callNotificationURL(const QString &account, const QString &password)
{
    const QByteArray body = KVWebRequest::formBody({{QStringLiteral("username"), account}, {QStringLiteral("password"), password}});
    const KVHttpRequest request =
        KVWebRequest::formRequest(KVAppSettings::serviceURL(QStringLiteral("/cgi-bin/get_desktop_notification.cgi")), body,
                                  KVWebRequest::tlsConfiguration(KVAppSettings::trustedCertificateFile()));
    // The stamp below is written once the post has started, not when it ends, so a failed request
    // is not repeated before the next day either.
    QNetworkReply *reply = mNetwork->post(request.request, request.body);
    URLConnection::limitSize(reply);
    connect(reply, &QNetworkReply::finished, this, [this, reply] {
        // Deletion waits for the event loop, so the reply can still be read in the rest of this
        // handler.
        reply->deleteLater();
        QByteArray body;
        QString refusal;
        // Comes before the error check: a body that is refused is not parsed, even if the transfer
        // itself reports no error.
        if (!URLConnection::takeBody(reply, &body, &refusal))
            KVMonitorTrace::log(QStringLiteral("Desktop notices refused as corrupt: %1").arg(refusal));
        else if (reply->error() == QNetworkReply::NoError)
            parsedListingOutput(body);
        else
            KVMonitorTrace::log(QStringLiteral("Desktop notice request failed: %1").arg(reply->errorString()));
    });
    // The attempt counts, whatever the answer.
    QDir().mkpath(QFileInfo(lastRequestFile(account)).path());
    PropertyList::writeFile(lastRequestFile(account), QVariantMap{{QStringLiteral("date"), QDateTime::currentDateTime()}});
}

void KVMonitorServerNotices::parsedListingOutput(const QByteArray &reply)
{
    QXmlStreamReader reader(reply);
    QVariantMap offer;
    int entries = 0;
    static const QStringList kElements{QStringLiteral("TITLE"), QStringLiteral("desc"), QStringLiteral("LHS_IMG"),
                                       QStringLiteral("Button_IMG"), QStringLiteral("Button_LINK")};
    while (!reader.atEnd()) {
        // The enclosing "notification" element is stepped over, since reading its text would fail
        // at its first child.
        if (reader.readNext() != QXmlStreamReader::StartElement || reader.name() == QLatin1String("notification"))
            continue;
        const QString name = reader.name().toString();
        // Consumes the element up to its end tag. A nested element raises a reader error, which
        // also ends the loop through atEnd.
        const QString value = reader.readElementText();
        // Unknown elements count as well: a title, a text and one unknown element make three and
        // pass the check below, while a title and a text alone are dropped.
        ++entries;
        if (kElements.contains(name))
            offer.insert(name, value);
    }
    // A parse error is only logged; what was read before it can still make an offer. A reply that
    // merely breaks off is not logged.
    if (reader.hasError() && reader.error() != QXmlStreamReader::PrematureEndOfDocumentError)
        KVMonitorTrace::log(QStringLiteral("TravineEventsXMLParser: Parse Error Called"));
    if (entries < 3 || offer.value(QStringLiteral("TITLE")).toString().isEmpty() || offer.value(QStringLiteral("desc")).toString().isEmpty())
        return;
    // Only https addresses are followed or loaded.
    for (const QString &key : {QStringLiteral("Button_LINK"), QStringLiteral("LHS_IMG"), QStringLiteral("Button_IMG")})
        if (QUrl(offer.value(key).toString()).scheme() != QLatin1String("https"))
            offer.remove(key);
    emit noticeReceived(offer);
}
