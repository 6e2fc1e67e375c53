// The dashboard's settings and backup sets on this computer.
#include "persistentStorageReadWrite.h"

#include "KVProfileAccess.h"
#include "NotificationCenter.h"
#include "PropertyList.h"
#include "TRBackupProgressLogger.h"
#include "TRLocalizedString.h"
#include "TRUtility.h"
#include "UserDatabase.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

#include <cerrno>
#include <optional>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kBandwidthRequest = QStringLiteral("BandwidthSettings");

// Dashboard attribute -> the bandwidth setting it is.
const QList<std::pair<QString, QString>> kBandwidthAttributes{
    {QStringLiteral("chk_autopause"), QStringLiteral("EnableBandwidthThrottleKey")},
    {QStringLiteral("slide_pcuse"), QStringLiteral("BandwidthThrottleAutoPauseKey")},
    {QStringLiteral("slide_pcnotuse"), QStringLiteral("BandwidthThrottleForIdleKey")},
    {QStringLiteral("slide_throttle"), QStringLiteral("BandwidthThrottleKey")}};

const QString kContinuousBackupRequest = QStringLiteral("ContinuousBackupSettings");

// The dashboard's words for the continuous backup's frequency, in minutes
// (1: real time).
const QList<std::pair<QString, int>> kContinuousFrequencies{{QStringLiteral("10 Minutes"), 10},
                                                           {QStringLiteral("30 Minutes"), 30},
                                                           {QStringLiteral("60 Minutes"), 60},
                                                           {QStringLiteral("Real-time"), 1}};

// The dashboard's attributes kept in the account's dictionary of the
// profile's application settings: a switch is stored as a truth ("1" on,
// "0" off), a number as an integer; a tri-state switch keeps what is
// stored for any other value. The record carries each as a decimal, with
// the default when nothing is stored; "alias" is the attribute some
// dashboards send instead.
struct UserAttribute
{
    enum Kind { Switch, TriState, Number };
    const char *attribute;
    const char *key;
    Kind kind;
    const char *pushedDefault;
    const char *alias = nullptr;
};
const UserAttribute kUserAttributes[] = {
    {"cmb_7dayalert", "BackupFailTextFieldValue", UserAttribute::Number, nullptr},
    {"chk_7dayalert", "ScheduleBackupFailAlert", UserAttribute::Switch, "0"},
    {"chk_pwroff", "PowerAfterScheduledJob ", UserAttribute::TriState, "0"},
    {"chk_wake", "SleepWakeupModeKey", UserAttribute::TriState, "0"},
    {"chk_update", "AutoUpdate", UserAttribute::Switch, "0"},
    {"fail_val", "NotifyFaiulreValue", UserAttribute::Number, "5"},
    {"stop_schedule_backup", "batteryButtonStatus", UserAttribute::Switch, "0"},
    {"stop_schedule_backup_val", "batteryPercent", UserAttribute::Number, "20"},
    {"notify_missing", "NotifySpecialFailureState", UserAttribute::Switch, "1"},
    {"missing_val", "NotifySpecialFailureValue", UserAttribute::Number, "5"},
    {"chk_multiupld", "UploadMultipleFileChunksKey", UserAttribute::Number, "1"},
    {"show_hidden", "ShowHiddenFilesKey ", UserAttribute::Number, "0", "chk_hiddenFiles"},
    {"use_menuicons", "MonochromeMenuIcon", UserAttribute::Number, "0", "chk_menuBarIcon"},
    {"start_monitor", "launchOnStartup", UserAttribute::Number, "1", "chk_startMonitor"},
};

// The value the record gives for an attribute: the alias when present.
std::optional<QString> givenValue(const QVariantMap &content, const UserAttribute &attribute)
{
    for (const char *name : {attribute.alias, attribute.attribute})
        if (name && content.contains(QLatin1String(name)))
            return content.value(QLatin1String(name)).toString();
    return std::nullopt;
}

// Why the record's user attributes cannot be taken; empty when they can.
QString userAttributeRefusal(const QVariantMap &content)
{
    for (const UserAttribute &attribute : kUserAttributes) {
        const std::optional<QString> value = givenValue(content, attribute);
        if (!value)
            continue;
        bool number = false;
        value->toLongLong(&number);
        if (attribute.kind == UserAttribute::Number && !number)
            return QStringLiteral("The setting %1 is not a number: %2").arg(QLatin1String(attribute.attribute), *value);
        if (attribute.kind == UserAttribute::Switch && *value != QLatin1String("0") && *value != QLatin1String("1"))
            return QStringLiteral("The setting %1 is not 0 or 1: %2").arg(QLatin1String(attribute.attribute), *value);
    }
    return {};
}

QString reasonOf(const QVariantMap &answer)
{
    if (answer.value(QStringLiteral("Status")).toString() == QLatin1String("Success"))
        return {};
    const QString reason = answer.value(QStringLiteral("Reason")).toString();
    return reason.isEmpty() ? QStringLiteral("The daemon refused the change.") : reason;
}

QString setFileKey(const QString &backupsetType)
{
    return backupsetType == QLatin1String("OnlineBackupSet") ? QStringLiteral("BackupsetPath") : QStringLiteral("LocalBackupsetPath");
}

QString setName(const QString &backupsetType, const QString &profile)
{
    return (backupsetType == QLatin1String("OnlineBackupSet") ? QStringLiteral("Default BackupSet_") : QStringLiteral("LocalBackupSet_"))
           + profile;
}

// Why the thread's file rights do not open the path for reading (a folder
// or a file); empty when they do.
QString unreadable(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return QString::fromLocal8Bit(std::strerror(errno));
    ::close(fd);
    return {};
}

} // namespace

QString persistentStorageReadWrite::updateContinuousBackupInClient(const QString &profile, const QString &userName,
                                                                  const QVariantMap &content)
{
    const QString enabled = QStringLiteral("chk_cdp");
    const QString frequency = QStringLiteral("cmb_cdp");
    if (!content.contains(enabled) && !content.contains(frequency))
        return {};
    const QVariantMap current = localRequest(kContinuousBackupRequest, {{QStringLiteral("Action"), QStringLiteral("Get")}}, userName, profile);
    if (!reasonOf(current).isEmpty())
        return reasonOf(current);
    bool on = current.value(QStringLiteral("Enabled")).toBool();
    int minutes = current.value(QStringLiteral("Frequency")).toInt();
    if (content.contains(enabled)) {
        on = content.value(enabled).toString() == QLatin1String("1");
        // Switched on without a frequency: real time.
        if (on && !content.contains(frequency))
            minutes = 1;
    }
    // A frequency the dashboard has no word for leaves the stored one.
    for (const auto &[text, value] : kContinuousFrequencies)
        if (content.value(frequency).toString() == text)
            minutes = value;
    const QVariantMap saved = localRequest(kContinuousBackupRequest,
                                           {{QStringLiteral("Action"), QStringLiteral("Save")},
                                            {QStringLiteral("Enabled"), on},
                                            {QStringLiteral("Frequency"), QString::number(minutes)}},
                                           userName, profile);
    // A running continuous backup takes the new choice.
    if (saved.value(QStringLiteral("Changed")).toBool())
        NotificationCenter::defaultCenter()->postNotification(
            QStringLiteral("RemoteContinuousBackupChanged"), {{QStringLiteral("userName"), userName}, {QStringLiteral("profileName"), profile}});
    return reasonOf(saved);
}

QString persistentStorageReadWrite::updateSettingsInClient(const QString &profile, const QString &userName, const QVariantMap &content)
{
    QMutexLocker lock(&mLock);
    // Checked before anything changes: a refused record changes nothing.
    const QString enabled = content.value(QStringLiteral("chk_cdp"), QStringLiteral("0")).toString();
    if (enabled != QLatin1String("0") && enabled != QLatin1String("1"))
        return QStringLiteral("The setting chk_cdp is not 0 or 1: %1").arg(enabled);
    if (const QString refusal = userAttributeRefusal(content); !refusal.isEmpty())
        return refusal;
    const QVariantMap current = localRequest(kBandwidthRequest, {{QStringLiteral("Action"), QStringLiteral("Get")}}, userName, profile);
    if (!reasonOf(current).isEmpty())
        return reasonOf(current);
    QVariantMap settings = current.value(QStringLiteral("Settings")).toMap();
    QStringList kept{QStringLiteral("chk_cdp"), QStringLiteral("cmb_cdp")};
    for (const UserAttribute &attribute : kUserAttributes) {
        kept.append(QLatin1String(attribute.attribute));
        if (attribute.alias)
            kept.append(QLatin1String(attribute.alias));
    }
    for (const auto &[attribute, key] : kBandwidthAttributes)
        kept.append(attribute);
    for (auto it = content.cbegin(); it != content.cend(); ++it)
        if (!kept.contains(it.key()))
            TRBackupProgressLogger::progressLogger()->logRemoteTrace(
                QStringLiteral("Settings attribute %1 is not kept on this computer; left as it is. User: %2 Profile: %3").arg(it.key(), userName, profile),
                true);
    bool given = false;
    for (const auto &[attribute, key] : kBandwidthAttributes) {
        if (!content.contains(attribute))
            continue;
        const QString value = content.value(attribute).toString();
        if (attribute == QLatin1String("chk_autopause")) {
            if (value != QLatin1String("0") && value != QLatin1String("1"))
                return QStringLiteral("The setting %1 is not 0 or 1: %2").arg(attribute, value);
            settings.insert(key, value == QLatin1String("1"));
        } else {
            settings.insert(key, value);
        }
        given = true;
    }
    if (given) {
        const QString refusal = reasonOf(localRequest(
            kBandwidthRequest, {{QStringLiteral("Action"), QStringLiteral("Save")}, {QStringLiteral("Settings"), settings}}, userName, profile));
        if (!refusal.isEmpty())
            return refusal;
    }
    updateUserAttributesInClient(profile, userName, content);
    return updateContinuousBackupInClient(profile, userName, content);
}

void persistentStorageReadWrite::updateUserAttributesInClient(const QString &profile, const QString &userName,
                                                                const QVariantMap &content)
{
    bool given = false;
    for (const UserAttribute &attribute : kUserAttributes)
        given = given || givenValue(content, attribute).has_value();
    if (!given)
        return;
    const QString refusal = changeUserSettings(profile, userName, [&content](QVariantMap &mine) {
        for (const UserAttribute &attribute : kUserAttributes) {
            const std::optional<QString> value = givenValue(content, attribute);
            if (!value)
                continue;
            const QString key = QLatin1String(attribute.key);
            if (attribute.kind == UserAttribute::Number)
                mine.insert(key, value->toLongLong());
            else if (attribute.kind == UserAttribute::Switch || *value == QLatin1String("0") || *value == QLatin1String("1"))
                mine.insert(key, *value == QLatin1String("1"));
        }
        return true;
    });
    // Without the application's settings (not signed in there yet) the rest
    // of the record still counts; these are left as they are.
    if (!refusal.isEmpty())
        TRBackupProgressLogger::progressLogger()->logRemoteTrace(
            QStringLiteral("Application settings of the record are left as they are: %1 User: %2 Profile: %3").arg(refusal, userName, profile),
            true);
}

QVariantMap persistentStorageReadWrite::updateSettingsInPresesistance(const QString &profile, const QString &userName)
{
    const QVariantMap settings =
        localRequest(kBandwidthRequest, {{QStringLiteral("Action"), QStringLiteral("Get")}}, userName, profile)
            .value(QStringLiteral("Settings"))
            .toMap();
    QVariantMap record;
    for (const auto &[attribute, key] : kBandwidthAttributes)
        record.insert(attribute, attribute == QLatin1String("chk_autopause")
                                     ? (settings.value(key).toBool() ? QStringLiteral("1") : QStringLiteral("0"))
                                     : settings.value(key).toString());
    const QVariantMap continuous =
        localRequest(kContinuousBackupRequest, {{QStringLiteral("Action"), QStringLiteral("Get")}}, userName, profile);
    const bool on = continuous.value(QStringLiteral("Enabled")).toBool();
    QString every = QStringLiteral("Real-time");
    for (const auto &[text, value] : kContinuousFrequencies)
        if (on && continuous.value(QStringLiteral("Frequency")).toInt() == value)
            every = text;
    const QVariantMap mine = userSettings(profile, userName);
    for (const UserAttribute &attribute : kUserAttributes) {
        const QVariant stored = mine.value(QLatin1String(attribute.key));
        if (stored.isValid())
            record.insert(QLatin1String(attribute.attribute), QString::number(stored.toLongLong()));
        else if (attribute.pushedDefault)
            record.insert(QLatin1String(attribute.attribute), QLatin1String(attribute.pushedDefault));
    }
    record.insert(QStringLiteral("chk_cdp"), on ? QStringLiteral("1") : QStringLiteral("0"));
    record.insert(QStringLiteral("cmb_cdp"), every);
    record.insert(QStringLiteral("verify_bkset"), fetchAndCreateVerifyBackupsetSettingForProfile(profile, userName));
    return record;
}

QString persistentStorageReadWrite::localPathOfDashboardPath(const QString &given)
{
    QString path = given;
    path.remove(QLatin1Char('\\'));
    const qsizetype slash = path.indexOf(QLatin1Char('/'));
    if (slash > 0)
        path = path.mid(slash);
    return path.isEmpty() ? path : QDir::cleanPath(path);
}

QString persistentStorageReadWrite::updateBackupset(const QStringList &paths, const QString &backupsetType, const QString &profile,
                                                    const QString &userName)
{
    if (!TRUtility::isPlainName(userName))
        return QStringLiteral("The account name %1 cannot name a folder.").arg(userName);
    const QString home = UserDatabase::homeDirectoryForUser(profile);
    const KVProfileAccess access = KVProfileAccess::forUser(profile);
    if (home.isEmpty() || !access.canActAsUser())
        return access.refusalReason().isEmpty() ? QStringLiteral("The profile %1 has no home folder.").arg(profile) : access.refusalReason();
    QStringList set;
    for (const QString &path : paths)
        if (!path.isEmpty() && !set.contains(path))
            set.append(path);

    QMutexLocker lock(&mLock);
    const bool local = backupsetType == QLatin1String("LocalBackupSet");
    {
        // The set's file and every path of it are reached with the
        // profile's rights only: a link planted in the home reaches nothing
        // its user could not, and a path the user cannot read is no path to
        // back up.
        const KVProfileAccess::Scope scope(access);
        if (!scope.isActive())
            return QStringLiteral("The profile's rights could not be taken.");
        for (const QString &path : set) {
            const QString why = QDir::isAbsolutePath(path) ? unreadable(path) : QStringLiteral("not a full path");
            if (!why.isEmpty())
                return QStringLiteral("The path %1 is not one the profile %2 can read: %3").arg(path, profile, why);
        }
        const QString file = TRLocalizedPath(setFileKey(backupsetType), {home, userName});
        QString error;
        if (!QDir().mkpath(QFileInfo(file).path()) || !PropertyList::writeFile(file, set, &error))
            return QStringLiteral("The backup set could not be written: %1").arg(error);
        writeSizeList(set, local, home, userName);
    }
    askForSizes(local, home, userName);
    return QString();
}

void persistentStorageReadWrite::writeSizeList(const QStringList &set, bool local, const QString &home, const QString &userName)
{
    // The size list keeps the sizes known and marks the new paths as not
    // sized yet (with the profile's rights, as the caller holds them).
    const QString listPath = TRLocalizedPath(local ? QStringLiteral("LocalBackupsetSizePath") : QStringLiteral("BackupsetSizePath"), {home, userName});
    const QVariantMap known = PropertyList::readFile(listPath).toMap();
    QVariantMap sizes;
    for (const QString &path : set)
        sizes.insert(path, known.value(path, QStringLiteral("--")));
    if (!PropertyList::writeFile(listPath, sizes))
        TRBackupProgressLogger::progressLogger()->logRemoteTrace(QStringLiteral("The size list %1 could not be written").arg(listPath), true);
}

void persistentStorageReadWrite::askForSizes(bool local, const QString &home, const QString &userName)
{
    // The size calculator's flag is root's: it names the account whose
    // list has paths to size. A pass under way sizes the new paths when it
    // ends.
    const QString flagPath = TRLocalizedPath(local ? QStringLiteral("LocalBackupsetSizeFlagPath") : QStringLiteral("BackupsetSizeFlagPath"), {home});
    QFile flag(flagPath);
    if (flag.open(QIODevice::ReadOnly) && QString::fromUtf8(flag.readAll()).trimmed().endsWith(QLatin1String(".progress")))
        return;
    flag.close();
    QDir().mkpath(QFileInfo(flagPath).path());
    QSaveFile save(flagPath);
    if (!save.open(QIODevice::WriteOnly) || save.write(userName.toUtf8()) < 0 || !save.commit())
        TRBackupProgressLogger::progressLogger()->logRemoteTrace(QStringLiteral("The size flag %1 could not be written").arg(flagPath), true);
}

QStringList persistentStorageReadWrite::currentBackupset(const QString &backupsetType, const QString &profile, const QString &userName) const
{
    const QString home = UserDatabase::homeDirectoryForUser(profile);
    const KVProfileAccess access = KVProfileAccess::forUser(profile);
    if (home.isEmpty() || !access.canActAsUser() || !TRUtility::isPlainName(userName))
        return {};
    const KVProfileAccess::Scope scope(access);
    return PropertyList::readFile(TRLocalizedPath(setFileKey(backupsetType), {home, userName})).toStringList();
}

QVariantMap persistentStorageReadWrite::backupsetRecord(const QString &backupsetType, const QString &profile, const QString &userName) const
{
    QString content;
    const KVProfileAccess access = KVProfileAccess::forUser(profile);
    const QStringList paths = currentBackupset(backupsetType, profile, userName);
    if (access.canActAsUser()) {
        const KVProfileAccess::Scope scope(access);
        for (const QString &path : paths)
            content += path + (QFileInfo(path).isDir() ? QStringLiteral("/\r\n") : QStringLiteral("\r\n"));
    }
    return {{QStringLiteral("bksetname"), setName(backupsetType, profile)}, {QStringLiteral("content"), content}};
}
