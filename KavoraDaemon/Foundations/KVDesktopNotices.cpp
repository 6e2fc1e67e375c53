#include "KavoraDaemon/Foundations/KVDesktopNotices.h"

#include "Platform/DesktopNotice.h"
#include "Platform/DetachedThreads.h"
#include "KavoraDaemon/Foundations/KVQuotaRecord.h"
#include "Platform/PropertyList.h"
#include "CommonSources/Utility/TRBackupProgressLogger.h"
#include "CommonSources/Utility/TRLocalizedString.h"
#include "CommonSources/Utility/TRUtility.h"
#include "Platform/UserDatabase.h"

#include <QFile>

#include <cmath>
#include <deque>
#include <map>
#include <mutex>
#include <utility>

namespace {

QString accountText(const QString &key, const QString &account)
{
    QFile file(TRLocalizedPath(key, {account}));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()).trimmed() : QString();
}

constexpr double kBytesPerMegabyte = 1024.0 * 1024.0;

} // namespace

int KVDesktopNotices::isBusinessUser(const QString &account)
{
    const QString plan = accountText(QStringLiteral("PlanFilePath"), account);
    if (plan == QLatin1String("Business") || accountText(QStringLiteral("AccountTypeFilePath"), account) == QLatin1String("true"))
        return 1;
    return plan == QLatin1String("Personal") ? 2 : 3;
}

// The file lies in the user's home: root's reads of property lists follow
// no link on the way (nor open a file with other names), so one planted
// there reaches nothing else.
QVariantMap KVDesktopNotices::notificationSettings(const QString &profile, const QString &account)
{
    const QString home = profile.isEmpty() ? QString() : UserDatabase::homeDirectoryForUser(profile);
    if (home.isEmpty())
        return {};
    return PropertyList::readFile(TRLocalizedPath(QStringLiteral("NotificationDetailsFilePath"), {home, account})).toMap();
}

QVariantMap KVDesktopNotices::constructDetailsforDesktopNotificationWindowForUser(const QString &account)
{
    const QVariantMap quota = KVQuotaRecord::getQuotaDetailsForUser(account);
    const double used = quota.value(QStringLiteral("USEDQUOTASIZE")).toDouble();
    const double total = quota.value(QStringLiteral("TOTALQUOTASIZE")).toDouble();
    QVariantMap details{
        {QStringLiteral("Username"), account},
        {QStringLiteral("UsedQuota"), TRUtility::formatedFileSizeAsString(QVariant::fromValue(quint64(used * kBytesPerMegabyte)))},
        {QStringLiteral("TotalQuota"), TRUtility::formatedFileSizeAsString(QVariant::fromValue(quint64(total * kBytesPerMegabyte)))},
        {QStringLiteral("PercentageQuota"), QString::number(total > 0 ? qint64(std::llround(used * 100 / total)) : 0)},
    };
    const int plan = isBusinessUser(account);
    if (plan != 3)
        details.insert(QStringLiteral("AccountType"), plan == 1 ? QStringLiteral("Business") : QStringLiteral("Personal"));
    return details;
}

QString KVDesktopNotices::title(const QVariantMap &details)
{
    const QString kind = details.value(QStringLiteral("ScheduledType"), QStringLiteral("Backup")).toString();
    const bool local = details.value(QStringLiteral("isLocalBackup")).toBool();
    return QStringLiteral("%1 %2").arg(TRLocalizedString(QStringLiteral("ApplicationFullName")),
                                       local ? QStringLiteral("Local Backup") : kind);
}

QString KVDesktopNotices::body(const QVariantMap &details)
{
    const auto value = [&details](const char *key) { return details.value(QLatin1String(key)).toString(); };
    QString text = value("ErrorMessage");
    if (text.isEmpty() && details.contains(QStringLiteral("TotalCount")))
        text = QStringLiteral("%1 file(s): %2 of %3")
                   .arg(value("ScheduledType") == QLatin1String("Restore") ? QStringLiteral("Restored") : QStringLiteral("Backed up"),
                        value("SuccessCount"), value("TotalCount"));
    if (!value("NextScheduledItem").isEmpty())
        text += QStringLiteral("\nNext scheduled job: %1").arg(value("NextScheduledItem"));
    return text;
}

namespace {

// A user's notices waiting to be shown, in the order they were sent; one
// thread shows them, counted among the detached threads the daemon waits
// for at its exit.
struct NoticesOfUser
{
    std::deque<std::pair<QString, QString>> waiting; // title, body
    bool showing = false;
};

constexpr size_t kMostNoticesWaiting = 16;

std::mutex &noticesLock()
{
    static std::mutex lock;
    return lock;
}

std::map<QString, NoticesOfUser> &notices()
{
    static auto *const byUser = new std::map<QString, NoticesOfUser>;
    return *byUser;
}

void showWaiting(const QString &profile)
{
    for (;;) {
        std::pair<QString, QString> notice;
        {
            const std::lock_guard lock(noticesLock());
            NoticesOfUser &user = notices()[profile];
            if (user.waiting.empty()) {
                user.showing = false;
                return;
            }
            notice = std::move(user.waiting.front());
            user.waiting.pop_front();
        }
        QString error;
        const bool shown = DesktopNotice::show(profile, TRLocalizedString(QStringLiteral("ApplicationFullName")), notice.first,
                                               notice.second, &error);
        TRBackupProgressLogger::progressLogger()->logDaemonTrace(
            shown ? QStringLiteral("Desktop notice shown to %1: %2").arg(profile, notice.first)
                  : QStringLiteral("Desktop notice not shown to %1: %2").arg(profile, error),
            true);
    }
}

} // namespace

void KVDesktopNotices::send(const QString &profile, const QVariantMap &details)
{
    const QString title = KVDesktopNotices::title(details);
    const QString body = KVDesktopNotices::body(details);
    // A user's notices reach her in the order they were sent, and a user
    // whose session bus is slow to answer holds up no other user's; one
    // whose bus does not answer at all keeps only a few waiting.
    {
        const std::lock_guard lock(noticesLock());
        NoticesOfUser &user = notices()[profile];
        if (user.waiting.size() >= kMostNoticesWaiting) {
            TRBackupProgressLogger::progressLogger()->logDaemonTrace(
                QStringLiteral("Desktop notice not shown to %1: %2 notices wait already").arg(profile).arg(kMostNoticesWaiting), true);
            return;
        }
        user.waiting.emplace_back(title, body);
        if (std::exchange(user.showing, true))
            return;
    }
    DetachedThreads::start([profile] { showWaiting(profile); });
}
