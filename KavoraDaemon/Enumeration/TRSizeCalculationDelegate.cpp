/*
 * Keeps a running table of item sizes while a calculator works and turns each report into a
 * message for the current recipient. A start clears the table and the cancel flag, each sized item
 * is stored and sent at once, and the end adds the table up into one closing frame. Reports and
 * recipient changes come on different threads, so the mutex covers the table, the names and the
 * sender, while the two flags are atomic.
 */
#include "KavoraDaemon/Enumeration/TRSizeCalculationDelegate.h"

TRSizeCalculationDelegate::TRSizeCalculationDelegate(std::shared_ptr<KVSizeCalculator> calculator)
    : mCalculator(std::move(calculator))
{
    if (mCalculator)
        mCalculator->setDelegate(this);
}

TRSizeCalculationDelegate::~TRSizeCalculationDelegate()
{
    // Another delegate may have been set on the shared calculator meanwhile; only this object's
    // own registration is removed, so the calculator keeps no pointer to a destroyed object and a
    // successor stays connected.
    if (mCalculator && mCalculator->delegate() == this)
        mCalculator->setDelegate(nullptr);
}

void TRSizeCalculationDelegate::setRecipient(const QString &userName, const QString &profileName, Sender sender)
{
    QMutexLocker lock(&mMutex);
    mUserName = userName;
    mProfileName = profileName;
    mSender = std::move(sender);
}

QString TRSizeCalculationDelegate::userName() const
{
    QMutexLocker lock(&mMutex);
    return mUserName;
}

QString TRSizeCalculationDelegate::profileName() const
{
    QMutexLocker lock(&mMutex);
    return mProfileName;
}

// With "/a" still "--" and "/a" in passItems, a finished pass gives "" and a stopped one gives
// user. If "/a" is not in passItems, both give user.
QString TRSizeCalculationDelegate::sizeFlagAfterPass(const QString &user, const QVariantMap &sizesAfter, const QSet<QString> &passItems,
                                                     bool stopped)
{
    for (auto it = sizesAfter.cbegin(); it != sizesAfter.cend(); ++it) {
        if (it.value().toString() == kNotSizedYet && (stopped || !passItems.contains(it.key())))
            return user;
    }
    return QString();
}

void TRSizeCalculationDelegate::sizeCalculationDidStart(int)
{
    mCancelled = false;
    QMutexLocker lock(&mMutex);
    mBackupSetSizeDetails.clear();
}

void TRSizeCalculationDelegate::didCalculateSize(qint64 size, qint64 count, const QString &folder, int backupType,
                                                 bool canBackup)
{
    const QVariantMap item{{QStringLiteral("size"), size},
                           {QStringLiteral("count"), count},
                           {QStringLiteral("fileStatus"), canBackup}};
    {
        // Keyed by folder, so an item reported twice replaces its entry and counts once in the
        // totals. The lock ends with this block because frame() and send() take the same
        // non-recursive mutex.
        QMutexLocker lock(&mMutex);
        mBackupSetSizeDetails.insert(folder, item);
    }
    QVariantMap data = item;
    data.insert(QStringLiteral("path"), folder);
    send(frame(backupType, QStringLiteral("InProgress"), data));
}

void TRSizeCalculationDelegate::didFinishSizeCalculation(int backupType)
{
    mShouldCalculateSizeForUIDisplay = false;
    QVariantMap items;
    {
        QMutexLocker lock(&mMutex);
        items = mBackupSetSizeDetails;
    }
    qint64 totalSize = 0;
    qint64 totalCount = 0;
    for (const QVariant &entry : std::as_const(items)) {
        const QVariantMap item = entry.toMap();
        totalSize += item.value(QStringLiteral("size")).toLongLong();
        totalCount += item.value(QStringLiteral("count")).toLongLong();
    }
    const QString state = mCancelled ? kStoppedState : QStringLiteral("Finished");
    send(frame(backupType, state,
               {{QStringLiteral("items"), items},
                {QStringLiteral("totalSize"), totalSize},
                {QStringLiteral("totalCount"), totalCount}}));
}

// Only sets the flag that makes the closing frame say "Stopped"; nothing here halts the
// calculator, and the next start clears the flag.
void TRSizeCalculationDelegate::Cancel()
{
    mCancelled = true;
}

QVariantMap TRSizeCalculationDelegate::frame(int backupType, const QString &state, QVariantMap data) const
{
    {
        QMutexLocker lock(&mMutex);
        data.insert(QStringLiteral("UserName"), mUserName);
        data.insert(QStringLiteral("profile"), mProfileName);
    }
    data.insert(QStringLiteral("backuptype"), backupType);
    data.insert(QStringLiteral("state"), state);
    return {{QStringLiteral("type"), QStringLiteral("BackupsetSize")}, {QStringLiteral("data"), data}};
}

void TRSizeCalculationDelegate::send(const QVariantMap &message) const
{
    // The sender is copied under the lock and called outside it, so a callback that calls
    // setRecipient() or userName() does not deadlock.
    Sender sender;
    {
        QMutexLocker lock(&mMutex);
        sender = mSender;
    }
    if (sender)
        sender(message);
}
