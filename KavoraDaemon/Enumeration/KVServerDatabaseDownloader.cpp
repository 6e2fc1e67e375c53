#include "KavoraDaemon/Enumeration/KVServerDatabaseDownloader.h"

#include "KavoraDaemon/Foundations/KVLoginAccountName.h"
#include "Platform/AtomicFile.h"
#include "KavoraDaemon/Enumeration/KVAccountToolRun.h"
#include "Platform/KVProfileAccess.h"
#include "KavoraDaemon/Enumeration/KVServerDatabaseController.h"
#include "KavoraDaemon/Enumeration/KVToolProxy.h"
#include "Platform/PropertyList.h"
#include "CommonSources/Utility/TRBackupProgressLogger.h"
#include "CommonSources/Utility/TRLocalizedString.h"
#include "CommonSources/StovaLib/TRSYNCParser.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QScopeGuard>


namespace {

constexpr int kShortestResultLine = 101;
const QString kNoItemsLeft = QStringLiteral("item items_found=\"0\"");
const QString kTooManySearches = QStringLiteral("max connections dedup search (50) reached");
const QStringList kDeviceErrors = {QStringLiteral("kvstova error:"), QStringLiteral("invalid device id"),
                                   QStringLiteral("failed to get the device information"),
                                   QStringLiteral("encryption verification failed"),
                                   QStringLiteral("device is deleted/removed.")};

// The search attributes and the keys of the mirror's input records.
const QList<QPair<QString, QString>> kRecordKeys = {
    {QStringLiteral("fname"), QStringLiteral("FILE_PATH")},         {QStringLiteral("checksum"), QStringLiteral("CHECKSUM")},
    {QStringLiteral("version"), QStringLiteral("VERSION")},         {QStringLiteral("repo_number"), QStringLiteral("REPO_NUMBER")},
    {QStringLiteral("soft_link"), QStringLiteral("SOFT_LINK")},     {QStringLiteral("ref_id"), QStringLiteral("REF_ID")},
    {QStringLiteral("fullpath_seekid"), QStringLiteral("FULLPATH_SEEKID")},
};

bool containsAny(const QString &text, const QStringList &needles)
{
    for (const QString &needle : needles) {
        if (text.contains(needle))
            return true;
    }
    return false;
}

QString fileText(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

QString userFile(const char *key, const QString &user)
{
    return TRLocalizedPath(QLatin1String(key), {user});
}

QString deviceIdOf(const QString &user)
{
    const QString own = userFile("DeviceInfoPath", user);
    if (QFile::exists(own))
        return PropertyList::readFile(own).toMap().value(QStringLiteral("device_id")).toString();
    const QVariantMap all = PropertyList::readFile(TRLocalizedString(QStringLiteral("RootDeviceInfoPath"))).toMap();
    return all.value(user).toMap().value(QStringLiteral("device_id")).toString();
}

} // namespace

// ================= result lines

void DedupSearchData::Data(const QString &value, const QString &key)
{
    for (const auto &field : kRecordKeys) {
        if (field.first == key) {
            mFields.insert(key, value);
            return;
        }
    }
}

void DedupSearchData::ClearData()
{
    mFields.clear();
}

QVariantMap DedupSearchData::pageRecord() const
{
    QVariantMap record;
    for (const auto &[attribute, key] : kRecordKeys) {
        if (mFields.contains(attribute))
            record.insert(key, mFields.value(attribute));
    }
    return record;
}

bool DedupSearchData::isComplete() const
{
    return !mFields.value(QStringLiteral("fname")).toString().isEmpty()
           && !mFields.value(QStringLiteral("checksum")).toString().isEmpty();
}

QString DedupSearchData::description() const
{
    const auto field = [this](const char *name) { return mFields.value(QLatin1String(name)).toString(); };
    return QStringLiteral("fileName %1 \nfileChecksum %2  \nrefID %3 \nsoftLink %4 \nversion %5 \nrepoNumber %6 \nfullpath_seekid %7")
        .arg(field("fname"), field("checksum"), field("ref_id"), field("soft_link"), field("version"), field("repo_number"),
             field("fullpath_seekid"));
}

// ================= the download

KVServerDatabaseDownloader::KVServerDatabaseDownloader(const QString &userName, const QString &profileName,
                                                       std::shared_ptr<KVServerDatabaseController> mirror, Mirror kind)
    : mUserName(userName), mProfileName(profileName), mKind(kind), mMirror(std::move(mirror))
{
    const QString rowId = fileText(userFile(rowIdKey(), mUserName)).trimmed();
    if (!rowId.isEmpty())
        mAccountDBRowID = rowId;
}

KVServerDatabaseDownloader::~KVServerDatabaseDownloader() = default;

void KVServerDatabaseDownloader::trace(const QString &text) const
{
    TRBackupProgressLogger::progressLogger()->logDaemonTrace(text + QLatin1Char(' '), true);
}

QString KVServerDatabaseDownloader::serverOperationFolderpath() const
{
    return QStringLiteral("%1%2/%3/Operation/%4/")
        .arg(mProfileHome, TRLocalizedString(QStringLiteral("ApplicationSupportFolderPath")), mUserName,
             isRepository() ? QStringLiteral("RepoServerDBDownload") : QStringLiteral("AccountServerDBDownload"));
}

KVServerDatabaseDownloader::Outcome KVServerDatabaseDownloader::main()
{
    trace(isRepository() ? QStringLiteral("KVRepoServerDownloader main method START  ")
                         : QStringLiteral("KVServerDatabaseDownlaoder: main method START "));
    // What the tool answers goes into this account's mirror, which every
    // holder's backups of the account trust: it asks as this account.
    const QVariantMap login = KVLoginAccountName::detailsForAccount(mProfileHome, mUserName);
    if (login.isEmpty() || !mMirror) {
        trace(QStringLiteral("KVServerDatabaseDownlaoder: no login details of %1 in the profile %2").arg(mUserName, mProfileName));
        return Outcome::NotStarted;
    }
    const QString marker = userFile(markerKey(), mUserName);
    if (!mGate.write([&] {
            if (!QFile::exists(marker))
                AtomicFile::write(marker, QByteArray());
        }))
        return cancelled();
    for (;;) {
        const PageEnd end = runPage(login);
        switch (end) {
        case PageEnd::Cancelled:
            return cancelled();
        case PageEnd::Records:
            if (!mGate.write([this] { writeRowId(); }))
                return cancelled();
            continue;
        case PageEnd::NoItemsLeft:
            trace(QStringLiteral("KVServerDatabaseDownlaoder: Item found 0 "));
            if (!mGate.write([this] { removeFilesPostCompletion(true); }))
                return cancelled();
            removeRunFolder();
            return Outcome::Complete;
        case PageEnd::Refused:
            if (!mGate.write([this] {
                    recordFailureTime("ServerDatabaseLastDownloadDetails");
                    removeFilesPostCompletion(false);
                }))
                return cancelled();
            removeRunFolder();
            return Outcome::Refused;
        case PageEnd::Silent:
        case PageEnd::Failed:
            if (end == PageEnd::Silent)
                trace(QStringLiteral("KVServerDatabaseDownlaoder : the search ended without an answer after row id %1").arg(mAccountDBRowID));
            if (!mGate.write([this] {
                    if (!isRepository())
                        recordFailureTime("AccountDBDownloadErrorTimeDetails");
                    removeFilesPostCompletion(false);
                }))
                return cancelled();
            removeRunFolder();
            if (!isRepository() && mDelegate)
                mDelegate->startAccountDBDownlaodInFailureForUser(mUserName, mProfileName);
            return Outcome::Failed;
        }
    }
}

// A cancelled download leaves the account's files to whoever cancelled it
// (who removes them); only its own run folder goes.
KVServerDatabaseDownloader::Outcome KVServerDatabaseDownloader::cancelled() const
{
    trace(QStringLiteral("KVServerDatabaseDownlaoder : the download was cancelled after row id %1").arg(mAccountDBRowID));
    removeRunFolder();
    return Outcome::Cancelled;
}

QStringList KVServerDatabaseDownloader::argumentsForAccountDedupSearch(KVAccountToolRun &run) const
{
    const QString folder = serverOperationFolderpath();
    QStringList arguments = {QStringLiteral("--encode"),
                             QStringLiteral("--xml-output"),
                             QStringLiteral("--search"),
                             isRepository() ? QStringLiteral("--dedup-search2") : QStringLiteral("--dedup-search"),
                             QStringLiteral("--device-id=%1").arg(deviceIdOf(mUserName)),
                             QStringLiteral("--file"),
                             QStringLiteral("--o=%1OutData.txt").arg(folder),
                             QStringLiteral("--e=%1ErrorData.txt").arg(folder),
                             KVToolProxy::addressOnlyArgument(),
                             run.passwordArgument()};
    const QString key = run.privateKeyArgument();
    if (!key.isEmpty())
        arguments << key;
    const QString rowId = QStringLiteral("--rowid=%1").arg(mAccountDBRowID);
    const QString limit = QStringLiteral("--limit=%1").arg(kPageLimit);
    if (isRepository())
        arguments << limit << rowId;
    else
        arguments << rowId << limit;
    arguments << QStringLiteral("--port=%1").arg(mPort) << run.remoteArgument();
    return arguments;
}

KVServerDatabaseDownloader::PageEnd KVServerDatabaseDownloader::runPage(const QVariantMap &login)
{
    const QString folder = serverOperationFolderpath();
    KVAccountToolRun run(folder, login, KVProfileAccess::forUser(mProfileName));
    if (!run.prepare()) {
        trace(QStringLiteral("KVServerDatabaseDownlaoder : sever database download failed:cannot create %1").arg(folder));
        return PageEnd::Failed;
    }
    const QStringList arguments = argumentsForAccountDedupSearch(run);
    if (arguments.contains(QString())) {
        trace(QStringLiteral("KVServerDatabaseDownlaoder : sever database download failed:cannot write the credentials"));
        return PageEnd::Failed;
    }
    const QString program = TRLocalizedString(QStringLiteral("ExecuterPathDedupStova"));
    if (!mIsArgumentsWritten) {
        // The secrets are file names here, so the list can be traced as it is.
        trace(QStringLiteral("KVServerDatabaseDownloader: CLU arguments : %1")
                  .arg(QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(QStringList{program} + arguments))
                                             .toJson(QJsonDocument::Compact))));
        mIsArgumentsWritten = true;
    }
    // The page is opened before the service is asked: what is removed from
    // the mirror while the tool runs stays removed.
    const quint64 openedAt = mMirror->openPage();
    const auto closePage = qScopeGuard([this] { mMirror->closePage(); });
    const KVAccountToolRun::Result result =
        run.run(program, arguments, folder + QStringLiteral("OutData.txt"), folder + QStringLiteral("ErrorData.txt"));
    const QString &output = result.output;
    const QString &errors = result.errors;

    const QVariantList records = parseDedupSearchData(output);
    // A cancel that came while the tool ran drops the page.
    if (!mGate.write([&] {
            for (qsizetype from = 0; from < records.size(); from += kPageLimit)
                mMirror->writePage(records.mid(from, kPageLimit), openedAt,
                                   isRepository() ? KVServerDatabaseController::RepositoryDatabase
                                                  : KVServerDatabaseController::AccountDatabase);
            if (!records.isEmpty()) {
                const QString lastRef = records.constLast().toMap().value(QStringLiteral("REF_ID")).toString();
                if (!lastRef.isEmpty())
                    mAccountDBRowID = lastRef;
            }
        }))
        return PageEnd::Cancelled;
    const QString lowerOutput = output.toLower();
    if (!errors.isEmpty()) {
        trace(QStringLiteral("KVServerDatabaseDownlaoder : sever database download failed:%1").arg(errors));
        return errors.toLower().contains(kTooManySearches) ? PageEnd::Refused : PageEnd::Failed;
    }
    if (containsAny(lowerOutput, kDeviceErrors)) {
        trace(QStringLiteral(" KVServerDatabaseDownlaoder : Dedup Search did fail with error with error string %1").arg(output.trimmed()));
        return PageEnd::Failed;
    }
    if (lowerOutput.contains(kNoItemsLeft))
        return records.isEmpty() ? PageEnd::NoItemsLeft : PageEnd::Records;
    return records.isEmpty() ? PageEnd::Silent : PageEnd::Records;
}

QVariantList KVServerDatabaseDownloader::parseDedupSearchData(const QString &chunk)
{
    QVariantList records;
    DedupSearchData line;
    for (const QString &text : chunk.split(QLatin1Char('\n'))) {
        if (text.size() < kShortestResultLine)
            continue;
        line.ClearData();
        if (TRSYNCParser::ParseLineStr(text, &line, 0) == 0 && line.isComplete())
            records.append(line.pageRecord());
    }
    return records;
}

void KVServerDatabaseDownloader::writeRowId() const
{
    AtomicFile::write(userFile(rowIdKey(), mUserName), mAccountDBRowID.toUtf8());
}

void KVServerDatabaseDownloader::recordFailureTime(const char *key) const
{
    const QString path = QLatin1String(key) == QLatin1String("ServerDatabaseLastDownloadDetails")
                             ? TRLocalizedString(QLatin1String(key))
                             : userFile(key, mUserName);
    PropertyList::writeFile(path, QVariantMap{{QStringLiteral("lastServerDownloadTime"), QDateTime::currentDateTime()}});
}

void KVServerDatabaseDownloader::removeFilesPostCompletion(bool complete)
{
    if (complete && isRepository()) {
        writeRowId();
        QFile::remove(userFile(markerKey(), mUserName));
        trace(QStringLiteral(" KVRepoServerDownlaoder: REPO DB DOWNLOAD COMPLETED"));
    } else if (complete) {
        QFile::remove(userFile("AccountDBTempTextFile", mUserName));
        QFile::remove(userFile("AccountDBLastRowIDDetails", mUserName));
        QFile::remove(userFile("AccountDBDownloadErrorTimeDetails", mUserName));
        trace(QStringLiteral(" KVServerDatabaseDownlaoder: Account DB download completed"));
    } else {
        writeRowId();
    }
}

void KVServerDatabaseDownloader::removeRunFolder() const
{
    const KVProfileAccess access = KVProfileAccess::forUser(mProfileName);
    const KVProfileAccess::Scope scope(access);
    if (access.canActAsUser())
        QDir(serverOperationFolderpath()).removeRecursively();
}
