#include "KavoraListingDatabaseJob.h"

#include "KVListingDatabaseWrapper.h"
#include "KVQuotaRecord.h"
#include "KVStringExtensions.h"
#include "PropertyList.h"
#include "SqlDatabase.h"
#include "TRLocalizedString.h"

#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <QThread>
#include <QTimer>

namespace {

const QString kUsers = QStringLiteral("Users");

// The queue file is rewritten whole by the daemon's writers; one rewrite at
// a time within this job.
QMutex &queueLock()
{
    static QMutex lock;
    return lock;
}

QString detailsPath(const QString &user)
{
    return TRLocalizedPath(QStringLiteral("LDBDetailsFilePath"), {user});
}

QString listingDatabasePath(const QString &user)
{
    return TRLocalizedPath(QStringLiteral("LDBFolder"), {user}) + QLatin1Char('/') + user + QStringLiteral(".tr");
}

bool isYes(const QVariant &value)
{
    return value.toBool() || value.toString().compare(QLatin1String("YES"), Qt::CaseInsensitive) == 0;
}

} // namespace

KavoraListingDatabaseJob::KavoraListingDatabaseJob(DedupCheck isDeduplicated, QObject *parent)
    : QObject(parent), mIsDeduplicated(std::move(isDeduplicated))
{
}

// An update that runs reads this job's fields: the daemon's end waits for it.
KavoraListingDatabaseJob::~KavoraListingDatabaseJob()
{
    if (mThread)
        mThread->wait();
}

void KavoraListingDatabaseJob::start(int intervalMs)
{
    if (!mTimer) {
        mTimer = new QTimer(this);
        connect(mTimer, &QTimer::timeout, this, &KavoraListingDatabaseJob::poll);
    }
    mTimer->start(intervalMs);
}

void KavoraListingDatabaseJob::poll()
{
    if (mUpdating)
        return;
    const QStringList users =
        PropertyList::readFile(TRLocalizedString(QStringLiteral("BGFilePath"))).toMap().value(kUsers).toStringList();
    if (users.isEmpty())
        return;
    const QString user = users.first();
    mLdbUserName = user;
    const QString password = KVStringExtensions::decryptedString(ldbDetailForKey(user, QStringLiteral("Password")).toString());
    if (password.isEmpty()) {
        removeUser(user);
        mLdbUserName.clear();
        return;
    }
    // Set here rather than on the thread so that the next tick cannot start
    // a second update of the same account.
    mUpdating = true;
    if (mThread)
        mThread->wait();
    delete mThread;
    mThread = QThread::create([this, user] { updateDatabase(user); });
    mThread->start();
}

void KavoraListingDatabaseJob::updateDatabase(const QString &user)
{
    mUpdating = true;
    const bool haveDetails = QFileInfo::exists(detailsPath(user));
    if (haveDetails)
        setLDBDetails(user, {{QStringLiteral("isLDBOperationInProgress"), true}});
    const bool deduplicated = mIsDeduplicated && mIsDeduplicated(user);
    const bool storageTool = isYes(ldbDetailForKey(user, QStringLiteral("Account Type")));
    if (haveDetails)
        setLDBDetails(user,
                      {{QStringLiteral("IsScheduleBackupRun"), false},
                       {QStringLiteral("ISMultiplePCEnabled"), false}},
                      {QStringLiteral("MultiplePCName"), QStringLiteral("ISAutosyncEnabled")});
    if (!deduplicated)
        mergeJournals(user);
    removeUser(user);
    if (!deduplicated && !storageTool)
        updateLDBforSize(user);
    if (haveDetails)
        setLDBDetails(user, {{QStringLiteral("isLDBOperationInProgress"), false}}, {QStringLiteral("BKPTimestamp")});
    mUpdating = false;
}

bool KavoraListingDatabaseJob::mergeJournals(const QString &user, QString *error)
{
    if (!QFileInfo(listingDatabasePath(user)).isFile())
        return false;
    return KVListingDatabaseWrapper::cleanupDatabaseAtPath(TRLocalizedPath(QStringLiteral("LDBFolder"), {user}), user, error);
}

bool KavoraListingDatabaseJob::updateLDBforSize(const QString &user, QString *error)
{
    const QString path = listingDatabasePath(user);
    QString reason;
    if (!QFileInfo(path).isFile()) {
        if (error)
            *error = QStringLiteral("%1 does not exist").arg(path);
        return false;
    }
    SqlDatabase db;
    if (!db.open(path, &reason) || !db.tableExists(QStringLiteral("FILE_TABLE"))) {
        if (error)
            *error = reason.isEmpty() ? QStringLiteral("%1 holds no FILE_TABLE").arg(path) : reason;
        return false;
    }
    const QList<QVariantList> rows = db.query(QStringLiteral("SELECT TOTAL(FILE_SIZE) FROM FILE_TABLE"), {}, &reason);
    if (rows.isEmpty()) {
        if (error)
            *error = reason;
        return false;
    }
    // The listing lists every file the account holds on the server, so its
    // sum is the whole used space, never an addition to the stored figure.
    const double bytes = rows.first().value(0).toDouble();
    const QVariantMap quota = KVQuotaRecord::getQuotaDetailsForUser(user);
    return KVQuotaRecord::updateQuotaDetails(user, {{QStringLiteral("TOTALQUOTASIZE"), quota.value(QStringLiteral("TOTALQUOTASIZE"))},
                                                    {QStringLiteral("USEDQUOTASIZE"), bytes > 0 ? bytes / 1048576.0 : 0.0}});
}

void KavoraListingDatabaseJob::removeUser(const QString &user)
{
    QMutexLocker locker(&queueLock());
    const QString path = TRLocalizedString(QStringLiteral("BGFilePath"));
    QVariantMap queue = PropertyList::readFile(path).toMap();
    QStringList users = queue.value(kUsers).toStringList();
    if (users.removeAll(user) == 0 && !queue.contains(user))
        return;
    queue.insert(kUsers, users);
    queue.remove(user);
    PropertyList::writeFile(path, queue);
}

QVariant KavoraListingDatabaseJob::ldbDetailForKey(const QString &user, const QString &key)
{
    return PropertyList::readFile(detailsPath(user)).toMap().value(key);
}

void KavoraListingDatabaseJob::setLDBDetails(const QString &user, const QVariantMap &changes, const QStringList &removed)
{
    const QString path = detailsPath(user);
    QVariantMap details = PropertyList::readFile(path).toMap();
    for (auto it = changes.cbegin(); it != changes.cend(); ++it)
        details.insert(it.key(), it.value());
    for (const QString &key : removed)
        details.remove(key);
    PropertyList::writeFile(path, details);
}
