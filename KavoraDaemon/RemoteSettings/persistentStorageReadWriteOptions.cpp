// The dashboard's smaller options of an account on this computer: periodic
// cleanup, partial-file exclusions and the administrator's notification
// switch.
#include "KavoraDaemon/RemoteSettings/persistentStorageReadWrite.h"

#include "Platform/KVProfileAccess.h"
#include "Platform/PrivateFile.h"
#include "Platform/LockedPropertyList.h"
#include "Platform/PropertyList.h"
#include "CommonSources/Utility/TRLocalizedString.h"
#include "CommonSources/Utility/TRUtility.h"

#include <QDir>
#include <QFileInfo>

namespace {

const QString kPartialExclusion = QStringLiteral("Partial File Exclusion");

// Dashboard key -> the stored periodic-cleanup option.
const QList<std::pair<QString, QString>> kCleanupKeys{{QStringLiteral("arch_cleanup_checked"), QStringLiteral("AutomaticSync")},
                                                      {QStringLiteral("freq_days"), QStringLiteral("mNumberOfDays")},
                                                      {QStringLiteral("freq_percent"), QStringLiteral("mPercentageOfFiles")}};

bool switchedOn(const QVariant &value)
{
    if (value.typeId() == QMetaType::QString) {
        const QString text = value.toString().trimmed().toLower();
        return text == QLatin1String("true") || text == QLatin1String("yes") || text.toLongLong() != 0;
    }
    return value.toLongLong() != 0;
}

const QString kUnwritable = QStringLiteral("The profile's settings cannot be written.");

} // namespace

QString persistentStorageReadWrite::changeUserSettings(const QString &profile, const QString &userName,
                                                       const std::function<bool(QVariantMap &userSettings)> &change, bool createMissing)
{
    if (!TRUtility::isPlainName(userName))
        return kUnwritable;
    QString refusal;
    const bool done = KVProfileAccess::inHomeOf(profile, [&](const QString &home) {
        const QString path = TRLocalizedPath(QStringLiteral("ApplicationUserDefault"), {home});
        if (!QFileInfo::exists(path) && !createMissing) {
            refusal = QStringLiteral("The profile has no settings file yet.");
            return;
        }
        // The application and the monitor change this file too: the change
        // holds its lock from read to write (with the profile's rights, as
        // everything here), and settings that cannot be read are not
        // written over. A new file is the user's own alone: the application
        // believes the settings in it only while no one else can read or
        // write it.
        QDir().mkpath(QFileInfo(path).path());
        bool unchanged = false;
        bool read = false;
        QString error;
        const bool written = LockedPropertyList::updateOrCreate(
            path,
            [&](QVariantMap &all) {
                read = true;
                QVariantMap mine = all.value(userName).toMap();
                if (!change(mine)) {
                    unchanged = true;
                    return false;
                }
                all.insert(userName, mine);
                return true;
            },
            &error);
        if (!written && !unchanged)
            refusal = !read && (QFileInfo(path).exists() || QFileInfo(path).isSymLink())
                          ? QStringLiteral("The profile's settings cannot be read.")
                          : QStringLiteral("The profile's settings could not be written: ") + error;
    });
    return done ? refusal : kUnwritable;
}

QVariantMap persistentStorageReadWrite::userSettings(const QString &profile, const QString &userName) const
{
    QVariantMap mine;
    KVProfileAccess::inHomeOf(profile, [&](const QString &home) {
        mine = PropertyList::readFile(TRLocalizedPath(QStringLiteral("ApplicationUserDefault"), {home})).toMap().value(userName).toMap();
    });
    return mine;
}

QString persistentStorageReadWrite::updatePeriodicCleanupDetailsInClient(const QString &profile, const QString &userName,
                                                                         const QVariantMap &content)
{
    QMutexLocker lock(&mLock);
    return changeUserSettings(profile, userName, [&content](QVariantMap &mine) {
        if (content.contains(kCleanupKeys[0].first))
            mine.insert(kCleanupKeys[0].second, switchedOn(content.value(kCleanupKeys[0].first)));
        // -1 keeps what is set; a text that is no number stores 0.
        for (const auto &[key, stored] : {kCleanupKeys[1], kCleanupKeys[2]}) {
            if (!content.contains(key))
                continue;
            const qint64 value = content.value(key).toLongLong();
            if (value != -1)
                mine.insert(stored, value);
        }
        return true;
    }, true);
}

QVariant persistentStorageReadWrite::updatePeriodicCleanupSettingsInPresesistance(const QString &profile, const QString &userName,
                                                                                  bool inXmlFormat) const
{
    const QVariantMap mine = userSettings(profile, userName);
    if (inXmlFormat)
        return QStringLiteral("<item arch_cleanup_checked=\"%1\" freq_days=\"%2\" freq_percent=\"%3\"/>")
            .arg(mine.value(kCleanupKeys[0].second).toBool() ? 1 : 0)
            .arg(mine.value(kCleanupKeys[1].second).toLongLong())
            .arg(mine.value(kCleanupKeys[2].second).toLongLong());
    // The record ends at the first option not stored.
    QVariantMap record;
    for (const auto &[key, stored] : kCleanupKeys) {
        if (!mine.contains(stored))
            break;
        record.insert(key, mine.value(stored));
    }
    return record;
}

QStringList persistentStorageReadWrite::getDefaultPartialExclude()
{
    const QString name = TRLocalizedString(QStringLiteral("ApplicationName"));
    return {name + QStringLiteral("Local"), name + QStringLiteral("forMac"), name + QStringLiteral("-Sync"),
            name + QStringLiteral(" Downloads"), QStringLiteral("Backups.backupdb"), QStringLiteral("Zozor-Overi"),
            QStringLiteral(".previous")};
}

QVariantMap persistentStorageReadWrite::partialExclusionsFromText(QString text, const QVariantMap &stored)
{
    // Lines end in CR LF (or LF alone, or an escaped "\\n").
    text.replace(QStringLiteral("\\n"), QStringLiteral("\n"));
    text.remove(QLatin1Char('\\'));
    text.remove(QLatin1Char('\r'));
    QVariantMap entries;
    for (const QString &line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QChar last = line.back();
        const QString name = line.chopped(1);
        if ((last == QLatin1Char('1') || last == QLatin1Char('0')) && !name.isEmpty())
            entries.insert(name, last == QLatin1Char('1'));
    }
    // The default entries keep this computer's state.
    for (const QString &name : getDefaultPartialExclude())
        if (stored.contains(name))
            entries.insert(name, stored.value(name));
    return entries;
}

QString persistentStorageReadWrite::updatePartialExcludefromPropagation(const QString &text, const QString &profile,
                                                                        const QString &userName, bool *changed)
{
    QMutexLocker lock(&mLock);
    if (changed)
        *changed = false;
    return changeUserSettings(profile, userName, [&](QVariantMap &mine) {
        const QVariantMap stored = mine.value(kPartialExclusion).toMap();
        const QVariantMap entries = partialExclusionsFromText(text, stored);
        if (entries == stored)
            return false;
        mine.insert(kPartialExclusion, entries);
        if (changed)
            *changed = true;
        return true;
    });
}

QString persistentStorageReadWrite::disableAllNotificationswithDetails(const QString &value, const QString &profile,
                                                                       const QString &userName)
{
    Q_UNUSED(profile)
    if (!TRUtility::isPlainName(userName))
        return QStringLiteral("Not an account name.");
    // The switch is root's file of the account.
    const QString path = TRLocalizedPath(QStringLiteral("NotificationDetailsRootFilePath"), {userName});
    QVariantMap details = PropertyList::readFile(path).toMap();
    if (!value.isNull())
        details.insert(QStringLiteral("adminNotificationEnableState"), value.toLongLong());
    QString error;
    if (!PropertyList::writeFile(path, details, &error))
        return QStringLiteral("The notification switch could not be written: ") + error;
    return {};
}

QVariantMap persistentStorageReadWrite::verifyEntryFromText(const QString &text, const QDateTime &now)
{
    const QStringList fields = text.split(QLatin1Char(':'));
    if (fields.size() != 3)
        return {};
    const bool hours = fields.at(0) == QLatin1String("00");
    const QTime at = QTime::fromString(fields.at(1) + QLatin1Char(':') + fields.at(2) + QStringLiteral(":00"), QStringLiteral("HH:mm:ss"));
    const qint64 count = (hours ? fields.at(1) : fields.at(0)).toLongLong();
    // A time of day that does not exist, or no count, is no schedule.
    if (!at.isValid() || count <= 0)
        return {};
    return {{QStringLiteral("EnumerationFrequency"), hours ? QStringLiteral("Hours") : QStringLiteral("Days")},
            {QStringLiteral("VerifySelection"), QString::number(count)},
            {QStringLiteral("EnumerationTime"), QDateTime(now.toLocalTime().date(), at)}};
}

QString persistentStorageReadWrite::verifyTextOfEntry(const QVariantMap &entry, const QDateTime &now)
{
    if (entry.isEmpty())
        return QStringLiteral("02:") + now.toLocalTime().toString(QStringLiteral("HH:mm"));
    QString count = entry.value(QStringLiteral("VerifySelection")).toString();
    if (count.size() == 1)
        count.prepend(QLatin1Char('0'));
    return count + QLatin1Char(':') + entry.value(QStringLiteral("EnumerationTime")).toDateTime().toLocalTime().toString(QStringLiteral("HH:mm"));
}

QString persistentStorageReadWrite::parseAndWriteVerifyBackupsetSettingWithData(const QString &text, const QString &profile,
                                                                                const QString &userName)
{
    const QDateTime now = QDateTime::currentDateTime();
    QVariantMap entry = verifyEntryFromText(text, now);
    if (entry.isEmpty())
        return QStringLiteral("The verification schedule is not \"count:hour:minute\": ") + text;
    if (!TRUtility::isPlainName(userName))
        return kUnwritable;
    QString refusal;
    const bool done = KVProfileAccess::inHomeOf(profile, [&](const QString &home) {
        const QString path = TRLocalizedPath(QStringLiteral("EnumerationVerifySelectionSettings"), {home});
        QVariantMap all = PropertyList::readFile(path).toMap();
        QVariantMap old = all.value(userName).toMap();
        old.remove(QStringLiteral("LastEnumeratedTime"));
        if (old == entry)
            return;
        // The next verification is counted from the change.
        entry.insert(QStringLiteral("LastEnumeratedTime"), now.addMSecs(-now.time().msec()));
        all.insert(userName, entry);
        QString error;
        if (!PropertyList::writeFile(path, all, &error))
            refusal = QStringLiteral("The verification schedule could not be written: ") + error;
    });
    return done ? refusal : kUnwritable;
}

QString persistentStorageReadWrite::fetchAndCreateVerifyBackupsetSettingForProfile(const QString &profile, const QString &userName) const
{
    QVariantMap entry;
    KVProfileAccess::inHomeOf(profile, [&](const QString &home) {
        entry = PropertyList::readFile(TRLocalizedPath(QStringLiteral("EnumerationVerifySelectionSettings"), {home})).toMap().value(userName).toMap();
    });
    return verifyTextOfEntry(entry, QDateTime::currentDateTime());
}
