#include "KavoraDaemon/Core/KVOperationLogUploadRequests.h"

#include "KavoraDaemon/Logging/ClientOnlineLogController.h"
#include "CommonSources/Utility/DailyLogIndex.h"
#include "KavoraDaemon/LocalDatabase/KVSystemInfoUpload.h"
#include "CommonSources/Utility/TRLocalizedString.h"
#include "CommonSources/Utility/TRUtility.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace {

const QStringList kOperations = {QStringLiteral("Delete"), QStringLiteral("Rename"), QStringLiteral("PutBack")};
const QStringList kStatuses = {QStringLiteral("Success"), QStringLiteral("Failure"), QStringLiteral("Cancelled")};
const char *const kCounts[] = {"FileCount", "SuccessCount", "FailureCount"};
constexpr qsizetype kLongestStartTime = 64;

QString field(const QVariantMap &request, const char *key)
{
    return request.value(QLatin1String(key)).toString();
}

QVariantMap failed(const QString &operation, const QString &reason)
{
    return {{QStringLiteral("opType"), operation}, {QStringLiteral("Status"), QStringLiteral("Failed")}, {QStringLiteral("Reason"), reason}};
}

} // namespace

namespace KVOperationLogUploadRequests {

QString refusal(const QVariantMap &request)
{
    if (!kOperations.contains(field(request, "opType")))
        return QStringLiteral("Only deletions, renames and items put back are sent to the account's logs by the application.");
    if (!kStatuses.contains(field(request, "status")))
        return QStringLiteral("The operation's status is not one the logs know.");
    const QString start = field(request, "startTime");
    if (start.size() > kLongestStartTime || std::any_of(start.cbegin(), start.cend(), [](QChar c) { return c.category() == QChar::Other_Control; }))
        return QStringLiteral("The operation's start time is not a time.");
    for (const char *key : kCounts) {
        if (!request.contains(QLatin1String(key)))
            continue;
        bool number = false;
        if (field(request, key).toLongLong(&number) < 0 || !number)
            return QStringLiteral("The count %1 is not a whole number.").arg(QLatin1String(key));
    }
    return QString();
}

QString uploadRecord(const QVariantMap &request, const QString &account, const QDateTime &now)
{
    const QString end = now.toString(QStringLiteral("MM-dd-yyyy HH:mm:ss"));
    const QString operation = field(request, "opType");
    const QString status = field(request, "status");
    const QString start = field(request, "startTime").isEmpty() ? end : field(request, "startTime");
    const QString content = QStringLiteral("Ref : Username - %1!!!%2 Version: %3!!!Computer Name : %4!!!%5!!!%6 Start Time : %7!!!%8 End Time : %9!!!")
                                .arg(account, TRLocalizedString(QStringLiteral("ApplicationName")), QCoreApplication::applicationVersion(),
                                     TRUtility::machineName(), status, operation, start, operation, end);
    const auto element = [](const char *name, const QString &value) {
        return QStringLiteral("<%1>%2</%1>").arg(QLatin1String(name), DailyLogIndex::escaped(value));
    };
    // The application's runs keep no session file of their own.
    return QStringLiteral("<record>") + element("DateTime", end) + element("uname", account) + element("status", status)
           + element("content", content) + element("optype", operation) + element("lpath", QStringLiteral("No File"))
           + QStringLiteral("        \n</record>        \n");
}

QVariantMap answer(const QVariantMap &request, const QString &account, const QString &profile, bool deduplicated)
{
    const QString operation = field(request, "opType");
    if (!TRUtility::isSafeFileName(account) || profile.isEmpty())
        return failed(operation, QStringLiteral("The connection is bound to no account."));
    if (const QString refused = refusal(request); !refused.isEmpty())
        return failed(operation, refused);
    // The staging's markers and uploads are left alone while the machine
    // is kept from sending anything.
    if (TRUtility::isMagicFileExists())
        return failed(operation, QStringLiteral("This computer sends no logs."));
    const std::optional<ClientOnlineLogController::Setup> setup = KVSystemInfoUpload::uploadSetupFor(account, profile, deduplicated ? 1 : 0);
    if (!setup)
        return failed(operation, QStringLiteral("The profile keeps no sign-in of the account."));
    QVariantMap counts;
    for (const char *key : kCounts)
        if (request.contains(QLatin1String(key)))
            counts.insert(QLatin1String(key), field(request, key));
    ClientOnlineLogController log;
    log.setUp(*setup);
    log.setStatus(field(request, "status"));
    const QDateTime now = QDateTime::currentDateTime();
    log.uploadRecordForComputer(uploadRecord(request, account, now),
                                QDir::cleanPath(TRLocalizedPath(QStringLiteral("RootUserFolder"), {account})),
                                KVSystemInfoUpload::computerFolderName(account),
                                now.toString(QStringLiteral("MM-dd-yyyy HH:mm:ss")), counts);
    return {{QStringLiteral("opType"), operation}, {QStringLiteral("Status"), QStringLiteral("Success")}};
}

} // namespace KVOperationLogUploadRequests
