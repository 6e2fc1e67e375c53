// The dashboard's settings and backup sets on this computer.
#include "KavoraDaemon/RemoteSettings/persistentStorageReadWrite.h"

#include "CommonSources/Utility/DedupBackupsetData.h"
#include "Platform/KVProfileAccess.h"
#include "Platform/NotificationCenter.h"
#include "Platform/PropertyList.h"
#include "CommonSources/Utility/TRBackupProgressLogger.h"
#include "CommonSources/Utility/TRLocalizedString.h"
#include "CommonSources/Utility/TRUtility.h"
#include "Platform/UserDatabase.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSysInfo>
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
    // The continuous backup's start delay is the dashboard's to set, never
    // shown back.
    bool pushed = true;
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
    {"exclude_hidden", "enableExcludeHiddenFilesKey", UserAttribute::Switch, "1"},
    {"chk_cdpDelay", "StartBackupTimer", UserAttribute::Switch, nullptr, nullptr, false},
    {"cmb_cdpDelay", "StartBackupTimerTextFieldValue", UserAttribute::Number, nullptr, nullptr, false},
};

const QString kUserExclusion = QStringLiteral("User specified Exclusion");
const QString kProfileDefaultExclusion = QStringLiteral("User Profile Default Exclusion");
const QString kFullExclusion = QStringLiteral("lst_fullexclude");
const QString kBlockProfile = QStringLiteral("chk_blockprf");

// The lines of a full-exclusion text that name an exclusion: the path (a
// folder's with a trailing "/") and the flag as its last character; "0"
// or an empty text names none.
QStringList fullExclusionLines(const QString &text)
{
    if (text.isEmpty() || text == QLatin1String("0"))
        return {};
    QStringList lines;
    for (const QString &line : text.split(QStringLiteral("\r\n")))
        if (line.size() >= 2)
            lines.append(line);
    return lines;
}

QString exclusionPath(const QString &line)
{
    QString path = line.chopped(1);
    if (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path;
}

// Why a full-exclusion text cannot be taken: every line must name a path
// from the root (the rules match whole paths).
QString fullExclusionRefusal(const QString &text)
{
    for (const QString &line : fullExclusionLines(text))
        if (!exclusionPath(line).startsWith(QLatin1Char('/')))
            return QStringLiteral("The exclusion %1 is not a path from the root.").arg(line);
    return {};
}

// The exclusions a text gives: those on the profile's default list (the
// stored one, else the built-in one) apart from the user's own; each
// list replaces the stored one whole. Returns whether either changed.
bool applyFullExclusions(QVariantMap &mine, const QString &text, const QString &home)
{
    const QStringList defaults = mine.contains(kProfileDefaultExclusion) ? mine.value(kProfileDefaultExclusion).toMap().keys()
                                                                         : TRUtility::getUserProfileSpecificDefaultExclude(home);
    QVariantMap own;
    QVariantMap fromDefaults;
    for (const QString &line : fullExclusionLines(text))
        (defaults.contains(exclusionPath(line)) ? fromDefaults : own).insert(exclusionPath(line), line.back() == QLatin1Char('1') ? 1 : 0);
    const bool changed = own != mine.value(kUserExclusion).toMap() || fromDefaults != mine.value(kProfileDefaultExclusion).toMap();
    mine.insert(kUserExclusion, own);
    mine.insert(kProfileDefaultExclusion, fromDefaults);
    return changed;
}

// The exclusion lines the dashboard shows: the user's own, then the
// profile's defaults; a folder's path ends with "/" before the flag.
// One line per exclusion of the lists: the path, "/" for a folder, and the
// flag. A partial exclusion is a part of a name, not a path: it never
// takes the slash, which the way back would keep in the name.
QString exclusionText(const QVariantMap &mine, const QStringList &lists)
{
    QString text;
    for (const QString &list : lists) {
        const QVariantMap entries = mine.value(list).toMap();
        for (auto it = entries.cbegin(); it != entries.cend(); ++it)
            if (!it.key().isEmpty())
                text += it.key() + (QDir::isAbsolutePath(it.key()) && QFileInfo(it.key()).isDir() ? QStringLiteral("/") : QString())
                        + (it.value().toLongLong() != 0 ? QStringLiteral("1") : QStringLiteral("0")) + QStringLiteral("\r\n");
    }
    return text;
}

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
    // The profile block is shown back empty, so an empty one is a repeat.
    const QString block = content.value(kBlockProfile).toString();
    if (!block.isEmpty() && block != QLatin1String("0") && block != QLatin1String("1"))
        return QStringLiteral("The setting %1 is not 0 or 1: %2").arg(kBlockProfile, block);
    for (const char *number : {"verify_now", "chk_noti"}) {
        bool isNumber = true;
        if (content.contains(QLatin1String(number)))
            content.value(QLatin1String(number)).toString().toLongLong(&isNumber);
        if (!isNumber)
            return QStringLiteral("The setting %1 is not a number: %2").arg(QLatin1String(number), content.value(QLatin1String(number)).toString());
    }
    return fullExclusionRefusal(content.value(kFullExclusion).toString());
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

const QString kDeduplicationRequest = QStringLiteral("DeduplicationSettings");
const QString kOptimizeCpu = QStringLiteral("chk_optcpu");
const QString kDatabaseVersion = QStringLiteral("dbversion");

// Sparing the processor is the default where deduplication costs most.
bool optimizeCpuDefaultValue()
{
    return QSysInfo::currentCpuArchitecture() == QLatin1String("x86_64");
}

// Whether the profile's sign-in of the account deduplicates, read with the
// profile's rights.
bool isRealDedupUser(const QString &userName, const QString &profile)
{
    bool dedup = false;
    KVProfileAccess::inHomeOf(profile, [&](const QString &) { dedup = TRUtility::isRealDedupUser(userName, profile); });
    return dedup;
}

// Why the deduplication attributes cannot be taken; empty when they can.
// The database version is never applied, but a record that carries a
// broken one is no record the dashboard wrote.
QString deduplicationAttributeRefusal(const QVariantMap &content)
{
    const QString optimize = content.value(kOptimizeCpu).toString();
    if (content.contains(kOptimizeCpu) && optimize != QLatin1String("0") && optimize != QLatin1String("1"))
        return QStringLiteral("The setting %1 is not 0 or 1: %2").arg(kOptimizeCpu, optimize);
    static const QRegularExpression version(QStringLiteral("^\\d+(\\.\\d+)*$"));
    const QString given = content.value(kDatabaseVersion).toString();
    if (content.contains(kDatabaseVersion) && !version.match(given).hasMatch())
        return QStringLiteral("The setting %1 is not a version: %2").arg(kDatabaseVersion, given);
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

QString persistentStorageReadWrite::updateSettingsInClient(const QString &profile, const QString &userName, const QVariantMap &content,
                                                          SettingsEffects *effects)
{
    QMutexLocker lock(&mLock);
    // Checked before anything changes: a refused record changes nothing.
    const QString enabled = content.value(QStringLiteral("chk_cdp"), QStringLiteral("0")).toString();
    if (enabled != QLatin1String("0") && enabled != QLatin1String("1"))
        return QStringLiteral("The setting chk_cdp is not 0 or 1: %1").arg(enabled);
    if (const QString refusal = userAttributeRefusal(content); !refusal.isEmpty())
        return refusal;
    if (const QString refusal = deduplicationAttributeRefusal(content); !refusal.isEmpty())
        return refusal;
    const QVariantMap current = localRequest(kBandwidthRequest, {{QStringLiteral("Action"), QStringLiteral("Get")}}, userName, profile);
    if (!reasonOf(current).isEmpty())
        return reasonOf(current);
    QVariantMap settings = current.value(QStringLiteral("Settings")).toMap();
    QStringList kept{QStringLiteral("chk_cdp"),    QStringLiteral("cmb_cdp"),  QStringLiteral("chk_noti"), QStringLiteral("verify_now"),
                     QStringLiteral("txt_mpc"),    kFullExclusion,             kBlockProfile,              QStringLiteral("chk_asksave"),
                     kDatabaseVersion,             kOptimizeCpu};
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
    // The administrator's switch of the notices comes first, whatever else
    // the record holds.
    if (content.contains(QStringLiteral("chk_noti")))
        if (const QString refusal = disableAllNotificationswithDetails(content.value(QStringLiteral("chk_noti")).toString(), profile, userName);
            !refusal.isEmpty())
            return refusal;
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
    const SettingsEffects done = updateUserAttributesInClient(profile, userName, content);
    if (content.contains(kOptimizeCpu))
        updateOptimizeCpuValue(content.value(kOptimizeCpu).toString(), userName, profile);
    updateComputerNameInClient(profile, userName, content.value(QStringLiteral("txt_mpc")).toString());
    if (effects) {
        *effects = done;
        effects->verifyNow = content.value(QStringLiteral("verify_now")).toString().toLongLong() != 0;
    }
    return updateContinuousBackupInClient(profile, userName, content);
}

void persistentStorageReadWrite::updateOptimizeCpuValue(const QString &value, const QString &userName, const QString &profile)
{
    if (!isRealDedupUser(userName, profile)) {
        TRBackupProgressLogger::progressLogger()->logRemoteTrace(
            QStringLiteral("%1 left as it is: the account does not deduplicate. User: %2 Profile: %3").arg(kOptimizeCpu, userName, profile), true);
        return;
    }
    // Through the settings tab's request: the same file, and a switch of
    // deduplication moves the account over as the tab's would.
    const QString refusal = reasonOf(localRequest(
        kDeduplicationRequest, {{QStringLiteral("Action"), QStringLiteral("Save")}, {QStringLiteral("OptimizeCpu"), value == QLatin1String("1")}},
        userName, profile));
    if (!refusal.isEmpty())
        TRBackupProgressLogger::progressLogger()->logRemoteTrace(
            QStringLiteral("%1 left as it is: %2 User: %3 Profile: %4").arg(kOptimizeCpu, refusal, userName, profile), true);
}

void persistentStorageReadWrite::updateComputerNameInClient(const QString &profile, const QString &userName, const QString &name)
{
    if (name.isEmpty())
        return;
    // Through the computer-name request of the application's page: the
    // same cleaning of the name, the same file, the same refusals.
    const QString refusal =
        reasonOf(localRequest(QStringLiteral("ComputerName"), {{QStringLiteral("Action"), QStringLiteral("Save")}, {QStringLiteral("Name"), name}},
                              userName, profile));
    TRBackupProgressLogger::progressLogger()->logRemoteTrace(
        refusal.isEmpty() ? QStringLiteral("MPC name updated successfully") : QStringLiteral("Update mpc name error :===%1").arg(refusal), true);
}

persistentStorageReadWrite::SettingsEffects persistentStorageReadWrite::updateUserAttributesInClient(const QString &profile,
                                                                                                    const QString &userName,
                                                                                                    const QVariantMap &content)
{
    SettingsEffects effects;
    bool given = content.contains(kFullExclusion) || content.contains(kBlockProfile);
    for (const UserAttribute &attribute : kUserAttributes)
        given = given || givenValue(content, attribute).has_value();
    if (!given)
        return effects;
    const QString home = UserDatabase::homeDirectoryForUser(profile);
    const QString refusal = changeUserSettings(profile, userName, [&](QVariantMap &mine) {
        const QVariantMap before = mine;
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
        if (content.contains(kBlockProfile))
            mine.insert(QStringLiteral("blockProfile"), content.value(kBlockProfile).toString());
        if (content.contains(kFullExclusion) && !fullExclusionLines(content.value(kFullExclusion).toString()).isEmpty())
            effects.exclusionsChanged = applyFullExclusions(mine, content.value(kFullExclusion).toString(), home);
        const auto differs = [&](const char *key) {
            return before.value(QLatin1String(key)).toLongLong() != mine.value(QLatin1String(key)).toLongLong();
        };
        // Hidden files are excluded by default: an account without the key
        // has them excluded.
        const QString hidden = QStringLiteral("enableExcludeHiddenFilesKey");
        effects.exclusionsChanged = effects.exclusionsChanged
                                    || before.value(hidden, true).toBool() != mine.value(hidden, true).toBool();
        effects.backupTimerChanged = differs("StartBackupTimer") || differs("StartBackupTimerTextFieldValue");
        effects.backupTimerOn = mine.value(QStringLiteral("StartBackupTimer")).toBool();
        effects.monitorStartChanged = before.contains(QStringLiteral("launchOnStartup")) && differs("launchOnStartup");
        return true;
    });
    // Without the application's settings (not signed in there yet) the rest
    // of the record still counts; these are left as they are.
    if (!refusal.isEmpty())
        TRBackupProgressLogger::progressLogger()->logRemoteTrace(
            QStringLiteral("Application settings of the record are left as they are: %1 User: %2 Profile: %3").arg(refusal, userName, profile),
            true);
    return effects;
}

QString persistentStorageReadWrite::mpcName(const QString &userName)
{
    const QVariantMap name =
        localRequest(QStringLiteral("ComputerName"), {{QStringLiteral("Action"), QStringLiteral("Get")}}, userName, QString());
    return reasonOf(name).isEmpty() ? name.value(QStringLiteral("Name")).toString() : TRUtility::machineName();
}

QVariantMap persistentStorageReadWrite::updateSettingsInPresesistance(const QString &profile, const QString &userName, bool inXmlFormat)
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
        if (!attribute.pushed)
            continue;
        const QVariant stored = mine.value(QLatin1String(attribute.key));
        if (stored.isValid())
            record.insert(QLatin1String(attribute.attribute), QString::number(stored.toLongLong()));
        else if (attribute.pushedDefault)
            record.insert(QLatin1String(attribute.attribute), QLatin1String(attribute.pushedDefault));
    }
    record.insert(QStringLiteral("chk_cdp"), on ? QStringLiteral("1") : QStringLiteral("0"));
    record.insert(QStringLiteral("cmb_cdp"), every);
    record.insert(QStringLiteral("verify_bkset"), fetchAndCreateVerifyBackupsetSettingForProfile(profile, userName));
    record.insert(kBlockProfile, QString());
    record.insert(QStringLiteral("chk_asksave"), QStringLiteral("0"));
    // Whether an exclusion is a folder is asked with the profile's rights.
    KVProfileAccess::inHomeOf(profile, [&](const QString &) {
        record.insert(kFullExclusion, exclusionText(mine, {kUserExclusion, kProfileDefaultExclusion}));
        record.insert(QStringLiteral("lst_partexclude"), exclusionText(mine, {QStringLiteral("Partial File Exclusion")}));
    });
    record.insert(QStringLiteral("txt_mpc"), mpcName(userName));
    // The WebSocket flow's store keeps a deduplicating account's processor
    // choice; the polling flow's item has no place for it.
    if (!inXmlFormat && isRealDedupUser(userName, profile)) {
        const QVariantMap dedup = localRequest(kDeduplicationRequest, {{QStringLiteral("Action"), QStringLiteral("Get")}}, userName, profile);
        const bool optimize =
            dedup.value(QStringLiteral("Allowed")).toBool() ? dedup.value(QStringLiteral("OptimizeCpu")).toBool() : optimizeCpuDefaultValue();
        record.insert(kOptimizeCpu, optimize ? QStringLiteral("1") : QStringLiteral("0"));
        record.insert(kDatabaseVersion, QStringLiteral("1.0.1"));
    }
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
    TRBackupProgressLogger::progressLogger()->logRemoteTrace(
        QStringLiteral("Backupset channel Update BackupSet. \t\t\t User: %1 Profile: %2").arg(userName, profile), true);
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
        if (!local)
            saveDedupBackupsetData(set, home, userName);
    }
    askForSizes(local, home, userName);
    return QString();
}

void persistentStorageReadWrite::saveDedupBackupsetData(const QStringList &set, const QString &home, const QString &userName)
{
    // A deduplicated walk reads the set from its order, not from the set's
    // file: without it a changed set would not be what is backed up.
    const QString orderPath = TRLocalizedPath(QStringLiteral("DedupBackupsetOrder"), {home, userName});
    const QString recordsPath = TRLocalizedPath(QStringLiteral("DedupBackupsetSize"), {home, userName});
    const DedupBackupsetData data =
        DedupBackupsetData::of(set, PropertyList::readFile(recordsPath).toMap(), TRUtility::listMountedVolumesPaths());
    for (const auto &[path, content] : {std::pair{orderPath, data.order}, std::pair{recordsPath, data.records}})
        if (!PropertyList::writeFile(path, content))
            TRBackupProgressLogger::progressLogger()->logRemoteTrace(QStringLiteral("The backup-set order %1 could not be written").arg(path), true);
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

QVariantList persistentStorageReadWrite::getBackupSetSizeDetailsForBackupType(const QString &backupsetType, const QString &profile,
                                                                              const QString &userName, int accountType) const
{
    const QString home = UserDatabase::homeDirectoryForUser(profile);
    const KVProfileAccess access = KVProfileAccess::forUser(profile);
    if (home.isEmpty() || !access.canActAsUser() || !TRUtility::isPlainName(userName))
        return {};
    const KVProfileAccess::Scope scope(access);
    const bool local = backupsetType != QLatin1String("OnlineBackupSet");
    const bool deduplicated = !local && (accountType == 1 || accountType == 2);
    const QString sizeKey = deduplicated ? QStringLiteral("DedupBackupsetSize") : local ? QStringLiteral("LocalBackupsetSizePath") : QStringLiteral("BackupsetSizePath");
    const QVariantMap sizes = PropertyList::readFile(TRLocalizedPath(sizeKey, {home, userName})).toMap();
    QVariantList records;
    for (auto it = sizes.cbegin(); it != sizes.cend(); ++it) {
        const QFileInfo item(it.key());
        const QString path = it.key() + (item.isDir() ? QStringLiteral("/") : QString());
        QString size;
        QString count;
        if (deduplicated) {
            const QVariantMap entry = it.value().toMap();
            const auto counted = [&](const char *key) {
                return entry.contains(QLatin1String(key)) ? entry.value(QLatin1String(key)).toString() : QStringLiteral("scanning");
            };
            const QString gone = entry.value(QStringLiteral("IsFile")).toString() == QLatin1String("0") ? QStringLiteral("Folder is missing")
                                                                                                       : QStringLiteral("File is missing");
            size = item.exists() ? counted("fileSize") : gone;
            count = item.exists() ? counted("fileCount") : gone;
        } else if (it.value().typeId() == QMetaType::QString) {
            const QString gone = QStringLiteral("File/Folder is missing");
            size = !item.exists() ? gone : it.value().toString() == QLatin1String("--") ? QString() : it.value().toString();
            count = !item.exists() ? gone : QString();
        }
        records.append(QVariantMap{{QStringLiteral("path"), path}, {QStringLiteral("size"), size}, {QStringLiteral("count"), count}});
    }
    return records;
}

QVariantMap persistentStorageReadWrite::backupsetSizeRecord(const QString &backupsetType, const QString &profile, const QString &userName,
                                                            int accountType) const
{
    const QVariantList records = getBackupSetSizeDetailsForBackupType(backupsetType, profile, userName, accountType);
    if (records.isEmpty())
        return {};
    return {{QStringLiteral("bkpsetname"), setName(backupsetType, profile)},
            {QStringLiteral("bkpcontent"), TRUtility::getJSONstringFromObject(records)}};
}
