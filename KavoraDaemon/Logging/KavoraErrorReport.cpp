/*
 * Builds a support report as one text, from the form, system facts, quota figures and log tails,
 * and posts it as a multipart request. sendError drives the rest in a fixed order: check the form,
 * check the domain response, build the text, cut out the secrets, encode and send. Each early
 * return carries the text for the user, and an empty string means the report went out. No state is
 * kept between reports.
 */
#include "KavoraDaemon/Logging/KavoraErrorReport.h"

#include "KavoraDaemon/Foundations/DomainResponseHandler.h"
#include "KavoraDaemon/Foundations/KVDaemonWebService.h"
#include "KavoraDaemon/Foundations/KVQuotaRecord.h"
#include "CommonSources/Utility/KVWebRequest.h"
#include "Platform/KavoraRoot.h"
#include "CommonSources/Utility/TRBackupProgressLogger.h"
#include "CommonSources/Utility/TRLocalizedString.h"
#include "CommonSources/Utility/TRUtility.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QUrlQuery>

// Used by requestBody for the body's delimiters and by sendError for the content type header; the
// two must stay the same or the receiver can't find the field.
const QByteArray KavoraErrorReport::kBoundary = QByteArrayLiteral("0xKhTmLbOuNdArY");

namespace {

// Counted in UTF-16 units, as QString counts them, not in bytes.
constexpr qsizetype kLogTailCharacters = 204800;

// Heading and path key of each log section, in the report's order.
const struct
{
    const char *heading;
    const char *key;
} kReportLogSections[] = {
    {"-------------- Daemon Session Log ----------\n", "ScheduledBackupLog"},
    {"-------------- Interactive Trace Log ----------\n", "InteractiveTraceFilePath"},
    {"-------------- Backup  Log ----------\n", "OperationTraceFilePath"},
    {"-------------- AppInterface Trace Log ----------\n", "AppInterfaceTraceFilePath"},
    {"-------------- Schedule Trace Log ----------\n", "ScheduleTraceFilePath"},
    {"-------------- Daemon Trace Log ----------\n", "DaemonTraceFilePath"},
    {"-------------- Enumeration Trace Log ----------\n", "DeduplicationTraceFilePath"},
    {"-------------- Monitor Trace Log ----------\n", "MonitorTraceFilePath"},
    {"-------------- Interactive Session Log ----------\n", "InteractiveSessionLog"},
};

// NAME and VERSION of the system's release file.
QPair<QString, QString> operatingSystem()
{
    QFile file(KavoraRoot::existingPath(QStringLiteral("/etc/os-release")));
    // These defaults stand when the release file can't be opened or lacks a key: the name is then
    // "Linux" and the version empty.
    QString name = QStringLiteral("Linux");
    QString version;
    if (file.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : file.readAll().split('\n')) {
            const qsizetype equals = line.indexOf('=');
            const QByteArray key = line.left(equals);
            // Removes the quotes around the value: VERSION="12 (x)" gives the key VERSION and the
            // value 12 (x).
            const QString value = QString::fromUtf8(line.mid(equals + 1)).remove(QLatin1Char('"'));
            // The whole key is compared, so PRETTY_NAME and VERSION_ID don't overwrite the two
            // values.
            if (key == "NAME")
                name = value;
            else if (key == "VERSION")
                version = value;
        }
    }
    return {name, version};
}

void reportTrace(const QString &line)
{
    TRBackupProgressLogger::progressLogger()->logDaemonTrace(line, true);
}

} // namespace

KavoraErrorReport::Form KavoraErrorReport::formFromMessage(const QVariantMap &data)
{
    // A key the message lacks gives an empty string, which checkForm then refuses for the email
    // and the message but lets pass for the other fields.
    const auto field = [&data](const char *key) { return data.value(QLatin1String(key)).toString(); };
    // The values are positional and must follow the order of Form's members. The last one,
    // ownProfile, stays unset, which reportText takes as whole log tails; a caller that wants one
    // profile's lines sets it before sendError.
    return {field("kavoraUserName"), field("userEmailId"), field("userContactNumber"),
            field("troubleTicketNumber"), field("subject"), field("message"), std::nullopt};
}

QString KavoraErrorReport::checkForm(const Form &form)
{
    if (form.email.isEmpty())
        return QStringLiteral("Enter an email address ");
    if (!TRUtility::isEmailID(form.email))
        return QStringLiteral("Provide a valid email address");
    // Trimmed for the test only, so a message of nothing but spaces or line breaks is refused
    // while an accepted one is sent as typed.
    if (form.message.trimmed().isEmpty())
        return QStringLiteral("Enter your feedback/query.");
    return {};
}

QString KavoraErrorReport::getUTT8StringFromFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // Only the tail is kept, so a huge log is not read whole: four bytes
    // at most per character.
    const qint64 window = kLogTailCharacters * 4;
    // The window is 204800 * 4 = 819200 bytes, so a file of 1000000 bytes is read from offset
    // 180800. The seek may land inside a multi-byte character.
    if (file.size() > window)
        file.seek(file.size() - window);
    QString text = QString::fromUtf8(file.readAll());
    // UTF-8 takes at most three bytes per UTF-16 unit, so a full window decodes to over 273000
    // units; this cut then also drops a character the seek split at the start.
    if (text.size() > kLogTailCharacters)
        text = text.right(kLogTailCharacters);
    return text;
}

QString KavoraErrorReport::reportText(const Form &form)
{
    // Each arg() call fills a single placeholder and its result isn't used as a pattern again, so
    // a "%1" typed by the user stays as it is.
    QString text = QStringLiteral("<<< USER FEEDBACK FROM KAVORA version %1 >>>\n").arg(QCoreApplication::applicationVersion());
    const auto [systemName, systemVersion] = operatingSystem();
    text += QStringLiteral("User's Operating System: %1 \n").arg(systemName);
    text += QStringLiteral("OS Version: %1\n").arg(systemVersion);
    text += QStringLiteral("Computer Name: %1\n").arg(TRUtility::currentMachineName());
    text += QStringLiteral("System Architecture: %1\n").arg(TRUtility::systemArchitecture());
    text += QStringLiteral("Kavora Username: %1 \n").arg(form.userName);
    // The name comes from the form and becomes part of a file path, so isPlainName must be asked
    // before path() gets it. Without a quota record both lines are left out rather than shown as
    // zero.
    if (TRUtility::isPlainName(form.userName) && QFileInfo::exists(KVQuotaRecord::path(form.userName))) {
        const QVariantMap quota = KVQuotaRecord::getQuotaDetailsForUser(form.userName);
        text += QStringLiteral("User's Quota: %1 MB\n").arg(quota.value(QStringLiteral("TOTALQUOTASIZE")).toDouble(), 0, 'f', 0);
        text += QStringLiteral("User's Used Space: %1 MB\n").arg(quota.value(QStringLiteral("USEDQUOTASIZE")).toDouble(), 0, 'f', 0);
    }
    text += QStringLiteral("User's e-mail address: (%1) \n").arg(form.email);
    text += QStringLiteral("User's Contact Phone Number: (%1) \n").arg(form.phone);
    text += QStringLiteral("TroubleTicketNumber(if any) : (%1) \n").arg(form.ticket);
    text += QStringLiteral("\nUser 's technical issues/comments/suggestions:\n\n%1\n").arg(form.message);
    for (const auto &section : kReportLogSections) {
        text += QLatin1String(section.heading) + QLatin1Char('\n');
        // The key is looked up to get the log's path. An unreadable log leaves its heading with an
        // empty section, and the report goes on.
        const QString tail = getUTT8StringFromFile(TRLocalizedString(QLatin1String(section.key)));
        // The filter works on the tail already cut, so a profile's older lines beyond it don't
        // appear. An ownProfile that is set but empty still filters; only an unset one gives the
        // whole tail.
        text += (form.ownProfile ? TRBackupProgressLogger::linesOfProfile(tail, *form.ownProfile) : tail)
                + QStringLiteral("\n\n");
    }
    text += QStringLiteral("Release Date : %1\n").arg(TRLocalizedString(QStringLiteral("ReleaseDate")));
    text += QString(96, QLatin1Char('*')) + QLatin1Char('\n');
    return text;
}

QByteArray KavoraErrorReport::requestBody(const QString &text)
{
    QByteArray body = "--" + kBoundary + "\r\nContent-Disposition: form-data; name=\"errorreport\"\r\n\r\n";
    const char16_t mark = 0xFEFF;
    // Mark and text are both copied from memory in the machine's byte order, so the mark tells the
    // reader the order of what follows.
    body.append(reinterpret_cast<const char *>(&mark), sizeof mark);
    // The size is in bytes, two per unit: "ab" adds four bytes after the two of the mark.
    body.append(reinterpret_cast<const char *>(text.utf16()), text.size() * qsizetype(sizeof(char16_t)));
    body += "\r\n--" + kBoundary + "--\r\n";
    return body;
}

QString KavoraErrorReport::sendError(const Form &form, const QStringList &secrets)
{
    reportTrace(QStringLiteral("Start of sendErrorReport: In SchedulerController"));
    if (const QString problem = checkForm(form); !problem.isEmpty())
        return problem;
    // Tested before the text is built, so a failure here costs no reading of logs.
    if (!DomainResponseHandler::isValidResponse()) {
        reportTrace(QStringLiteral("Prxoy Failure:Failed to send error report"));
        return QStringLiteral("Report couldn't be sent successfully.Try again");
    }
    QString text = reportText(form);
    // Runs over the finished text, so the user's own message is covered as well as the log tails.
    // The length test also keeps out an empty string, which replace() would match at every
    // position.
    for (const QString &secret : secrets)
        if (secret.size() >= 3)
            text.replace(secret, QStringLiteral("<removed>"));

    QUrl url = KVDaemonWebService::serviceURL(QStringLiteral("/cgi-bin/Notify_unicode"));
    QUrlQuery query;
    // Values are percent-encoded first because QUrlQuery leaves a "+" as it is, which form
    // decoding reads as a space; encoded, it arrives as %2B.
    query.addQueryItem(QStringLiteral("EMAIL"), QString::fromUtf8(QUrl::toPercentEncoding(TRLocalizedString(QStringLiteral("SupportMailAddress")))));
    query.addQueryItem(QStringLiteral("SUBJECT"), QString::fromUtf8(QUrl::toPercentEncoding(form.subject)));
    query.addQueryItem(QStringLiteral("user_email"), QString::fromUtf8(QUrl::toPercentEncoding(form.email)));
    url.setQuery(query);
    KVHttpRequest request = KVWebRequest::formRequest(url, requestBody(text), KVDaemonWebService::tlsConfiguration());
    // Set after formRequest so that this multipart type, with the boundary the body was written
    // with, is the one that stands.
    request.request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("multipart/form-data; boundary=" + kBoundary));
    const URLConnection::Response response = KVDaemonWebService::send(request);
    // No answer at all and a status from 400 up are both failures; the trace tells them apart, the
    // user gets the same text.
    if (!response.answered() || response.status >= 400) {
        reportTrace(QStringLiteral("Error report not sent: %1")
                         .arg(response.answered() ? QString::number(response.status) : response.error));
        return QStringLiteral("Report couldn't be sent successfully.Try again");
    }
    reportTrace(QStringLiteral("Error report sent for user %1").arg(form.userName));
    return {};
}
