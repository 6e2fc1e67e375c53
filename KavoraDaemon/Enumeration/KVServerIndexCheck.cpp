#include "KavoraDaemon/Enumeration/KVServerIndexCheck.h"

#include "Platform/AtomicFile.h"
#include "KavoraDaemon/Enumeration/KVAccountToolRun.h"
#include "Platform/KVProfileAccess.h"
#include "Platform/NoFollowFolder.h"
#include "KavoraDaemon/Enumeration/KVToolProxy.h"
#include "Platform/PropertyList.h"
#include "CommonSources/Utility/TRBackupProgressLogger.h"
#include "CommonSources/Utility/TRLocalizedString.h"
#include "CommonSources/StovaLib/TRSYNCParser.h"
#include "CommonSources/StovaLib/TRSYNCParserDictionaryData.h"
#include "CommonSources/Utility/TRUtility.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

constexpr int kShortestIndexLine = 31;
// A recreate time is one short line.
constexpr qint64 kMostCreateTimeBytes = 4096;

void indexTrace(const QString &message)
{
    TRBackupProgressLogger::progressLogger()->logDedupTrace(message, true);
}

// Whether two recreate times name the same moment. Nanosecond counts go
// beyond a double's exact range, so they are compared as integers.
bool sameRecreateTime(const QString &a, const QString &b)
{
    bool aNumber = false;
    bool bNumber = false;
    const qint64 first = a.trimmed().toLongLong(&aNumber);
    const qint64 second = b.trimmed().toLongLong(&bNumber);
    if (aNumber && bNumber)
        return first == second;
    return TRUtility::compareDates(a, b);
}

} // namespace

KVServerIndexCheck::KVServerIndexCheck(const QString &userName, const QString &profileName, const QString &profileHome)
    : mUserName(userName), mProfileName(profileName), mProfileHome(profileHome)
{
}

QString KVServerIndexCheck::lastCreateTimePath(const QString &userName, const QString &profileHome)
{
    return QDir::cleanPath(TRLocalizedPath(QStringLiteral("UserFolder"), {profileHome, userName})) + QStringLiteral("/LastCreateTime.txt");
}

QString KVServerIndexCheck::deviceId() const
{
    return PropertyList::readFile(TRLocalizedPath(QStringLiteral("DeviceInfoPath"), {mUserName}))
        .toMap()
        .value(QStringLiteral("device_id"))
        .toString();
}

QString KVServerIndexCheck::workFolder() const
{
    return QFileInfo(lastCreateTimePath()).path();
}

QString KVServerIndexCheck::readLastCreateTime(bool *readable) const
{
    const KVProfileAccess access = KVProfileAccess::forUser(mProfileName);
    const KVProfileAccess::Scope scope(access);
    // The file lies in her folder: a pipe there must not hold the check, nor
    // a large file fill the daemon's memory. What is not a short plain file
    // counts as unreadable.
    QByteArray text;
    *readable = NoFollowFolder::readFileAt(lastCreateTimePath(), &text, kMostCreateTimeBytes);
    return *readable ? QString::fromUtf8(text) : QString();
}

bool KVServerIndexCheck::writeLastCreateTime(const QString &value) const
{
    const KVProfileAccess access = KVProfileAccess::forUser(mProfileName);
    if (!access.canActAsUser())
        return false;
    const KVProfileAccess::Scope scope(access);
    const QString path = lastCreateTimePath();
    return QDir().mkpath(QFileInfo(path).path()) && AtomicFile::write(path, value.toUtf8());
}

bool KVServerIndexCheck::performSyncCheck(const QVariantMap &login)
{
    indexTrace(QStringLiteral("call performSyncCheck for creating LastCreateTime.txt"));
    if (QFile::exists(lastCreateTimePath()))
        return false;
    indexTrace(QStringLiteral("LastCreateTime not exist for user : %1 profile %2").arg(mUserName, mProfileName));
    const QString device = deviceId();
    if (device.isEmpty())
        return false;
    KVAccountToolRun run(workFolder(), login, KVProfileAccess::forUser(mProfileName));
    if (!run.prepare())
        return false;
    const QString output = run.workFolder() + QStringLiteral("indexCheckDaemonStart_OutData.txt");
    const QString errors = run.workFolder() + QStringLiteral("indexCheckDaemonStart_ErrorData.txt");
    QStringList arguments = {QStringLiteral("--encode"),
                             QStringLiteral("--xml-output"),
                             QStringLiteral("--search"),
                             QStringLiteral("--app-index64"),
                             QStringLiteral("--file-index64=%1").arg(TRUtility::getFileIndexForDedupUser(mUserName)),
                             QStringLiteral("--device-id=%1").arg(device),
                             KVToolProxy::addressOnlyArgument(),
                             QStringLiteral("--o=") + output,
                             QStringLiteral("--e=") + errors,
                             run.passwordArgument()};
    const QString key = run.privateKeyArgument();
    if (!key.isEmpty())
        arguments << key;
    arguments << QStringLiteral("--port=%1").arg(mPort) << run.remoteArgument();
    const KVAccountToolRun::Result result =
        run.run(TRLocalizedString(QStringLiteral("ExecuterPathDedupStova")), arguments, output, errors);
    if (!result.errors.isEmpty())
        indexTrace(QStringLiteral("Index search of %1 reported: %2").arg(mUserName, result.errors));
    const QString recreateTime = lastRecreateTimeFromIndexOutput(result.output);
    bool readable = false;
    if (!recreateTime.isEmpty() && readLastCreateTime(&readable).isEmpty()) {
        indexTrace(QStringLiteral("parseIndexResponse creating LastCreateTime.txt"));
        writeLastCreateTime(recreateTime);
    }
    return true;
}

KVServerIndexCheck::LastIndexResult KVServerIndexCheck::getLastIndexAndUpdate(const QVariantMap &login, int accountType)
{
    const QString device = deviceId();
    if (login.isEmpty() || device.isEmpty())
        return LastIndexResult::Nothing;
    KVAccountToolRun run(workFolder(), login, KVProfileAccess::forUser(mProfileName));
    if (!run.prepare())
        return LastIndexResult::Nothing;
    QStringList arguments = {QStringLiteral("--xml-output"), QStringLiteral("--fileindex-last"),
                             QStringLiteral("--device-id=%1").arg(device), KVToolProxy::addressOnlyArgument(),
                             QStringLiteral("--encode"), run.passwordArgument()};
    const QString key = run.privateKeyArgument();
    if (!key.isEmpty())
        arguments << key;
    arguments << QStringLiteral("--port=%1").arg(mPort) << run.remoteArgument();
    const QString program = TRLocalizedString(accountType == 1 || accountType == 2 ? QStringLiteral("ExecuterPathDedupStova")
                                                                                    : QStringLiteral("ExecuterPathStova"));
    const KVAccountToolRun::Result result = run.run(program, arguments, QString(), QString());
    if (result.output.isEmpty() || !result.errors.isEmpty())
        return LastIndexResult::Nothing;
    const QVariantMap item = lastIndexItem(result.output);
    if (accountType != 1) {
        if (!item.contains(QStringLiteral("index")))
            return LastIndexResult::Nothing;
        TRUtility::setFileIndexForDedupUser(mUserName, item.value(QStringLiteral("index")).toString());
        return LastIndexResult::IndexStored;
    }
    TRBackupProgressLogger::progressLogger()->logDaemonTrace(QStringLiteral(" checkForLastCreateTimeWithDetails method called "), true);
    bool readable = false;
    const QString stored = readLastCreateTime(&readable);
    const QString current = item.value(QStringLiteral("last_recreate_time")).toString();
    if (!readable || current.isEmpty())
        return LastIndexResult::Nothing;
    if (sameRecreateTime(stored, current))
        return LastIndexResult::RecreateTimeKept;
    writeLastCreateTime(current);
    return LastIndexResult::RecreateTimeChanged;
}

QString KVServerIndexCheck::lastRecreateTimeFromIndexOutput(const QString &output)
{
    const QStringList lines = output.split(QLatin1Char('\n'));
    TRSYNCParserDictionaryData line;
    for (auto it = lines.crbegin(); it != lines.crend(); ++it) {
        if (it->size() < kShortestIndexLine)
            continue;
        if (TRSYNCParser::ParseLineStr(*it, &line, 0) == 0) {
            const QString time = line.dataDictionary.value(QStringLiteral("last_recreate_time")).toString();
            if (!time.isEmpty())
                return time;
        }
    }
    return QString();
}

QVariantMap KVServerIndexCheck::lastIndexItem(const QString &output)
{
    for (const QString &text : output.split(QLatin1Char('\n'))) {
        if (text.trimmed().isEmpty() || text.trimmed() == QLatin1String("connection established"))
            continue;
        TRSYNCParserDictionaryData line;
        return TRSYNCParser::ParseLineStr(text, &line, 0) == 0 ? line.dataDictionary : QVariantMap();
    }
    return {};
}
