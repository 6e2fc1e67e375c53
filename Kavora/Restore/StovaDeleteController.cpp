#include "Kavora/Restore/StovaDeleteController.h"

#include "Kavora/Restore/KVDeviceCommand.h"
#include "CommonSources/Utility/ProxyController.h"
#include "CommonSources/StovaLib/TRSYNCParserDictionaryData.h"
#include "CommonSources/StovaLib/TRSYNCParser.h"
#include "CommonSources/AppModels/KVAppTrace.h"
#include "Kavora/Restore/StovaSearchController.h"

using kavora::app::StovaSearchController;

StovaDeleteController::StovaDeleteController(const QVariantMap &userDetails, QObject *parent)
    : QObject(parent), mUserDetails(userDetails), mOperation(KVDeviceCommand::DeleteItems)
{
}

void StovaDeleteController::startDeletion(const QStringList &items)
{
    const QVariantMap object = {{QStringLiteral("proxyargument"), ProxyController().proxyArgument()},
                                {QStringLiteral("deviceid"), mDeviceId},
                                {QStringLiteral("newdb"), mIsNewDBStovaUser},
                                {QStringLiteral("fileslist"), items}};
    mRunning = true;
    mToolRun = KVDeviceCommand::run(mOperation, object, mUserDetails, this, [this](const KVDeviceCommand::Result &result) {
        finish(deletedItems(result.output), result.error);
    });
}

void StovaDeleteController::cancelDelete()
{
    if (!mRunning || mDeletionCancel)
        return;
    mDeletionCancel = true;
    KVAppTrace::log(QStringLiteral("StovaDeleteController: the deletion is cancelled"));
    // The tool's run answers by itself once it has ended.
    if (mToolRun) {
        mToolRun->cancel();
        return;
    }
    // A drive's deletion: the look-up under way is dropped with the files
    // still to look up; the daemon's own deletion, once sent, is its own.
    mFileSetForDelete.clear();
    mAskedFiles.clear();
    if (mLookup)
        mLookup->cancelSearch();
    if (!mLocalDeleteSent)
        finish({}, KVDeviceCommand::kCancelledText);
}

void StovaDeleteController::finish(const QStringList &deleted, const QString &failure)
{
    if (!mRunning)
        return;
    mRunning = false;
    emit deletionFinished(deleted, failure, this);
}

QStringList StovaDeleteController::deletedItems(const QString &output)
{
    QStringList deleted;
    TRSYNCParserDictionaryData record;
    for (const QString &line : output.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        if (TRSYNCParser::ParseLineStr(line.trimmed(), &record, 4) != TRSYNCParser::Parsed)
            continue;
        const QString operation = record.dataDictionary.value(QStringLiteral("op")).toString();
        if (operation == QLatin1String("deleted") || operation == QLatin1String("moved"))
            deleted << record.dataDictionary.value(QStringLiteral("fname")).toString();
    }
    return deleted;
}

void StovaDeleteController::startLocalDelete(const QVariantMap &deletion, const QStringList &folders, const QStringList &files)
{
    mLocalDeletion = deletion;
    mFolderSetFordelete = folders;
    mFileSetForDelete = files;
    mFoundFiles.clear();
    mDeleteItems.clear();
    mNotFound.clear();
    mRunning = true;
    mLocalDeleteSent = false;
    if (!mLookup) {
        mLookup = new StovaSearchController(mUserDetails, this);
        mLookup->setLocalRoad([this](const QVariantMap &message) {
            if (mDaemonSender)
                mDaemonSender(message);
        });
        connect(mLookup, &StovaSearchController::searchDidReceiveData, this, [this](const QVariantList &hits) {
            for (const QVariant &hit : hits)
                mFoundFiles.insert(hit.toMap().value(QStringLiteral("FileName")).toString());
        });
        connect(mLookup, &StovaSearchController::searchDidFinishSuccessfully, this, [this] { searchDidFinishSuccessfully(); });
        // Nothing is deleted when the look-up fails: the user chose these
        // items, and only a complete look-up says which of them are there.
        connect(mLookup, &StovaSearchController::searchDidFailWithError, this, [this](const QString &error) {
            KVAppTrace::log(QStringLiteral("StovaDeleteController searchDidFailWithError: %1").arg(error));
            finish({}, error);
        });
    }
    if (mFileSetForDelete.isEmpty())
        fireLocalDelete();
    else
        lookUpNextFiles();
}

// One look-up names at most as many files as the daemon reads at once.
void StovaDeleteController::lookUpNextFiles()
{
    mAskedFiles = mFileSetForDelete.mid(0, StovaSearchController::kLookUpPathLimit);
    mFileSetForDelete.remove(0, mAskedFiles.size());
    mLookup->startLocalSearchForFiles(mLocalDeletion.value(QStringLiteral("Drive")).toString(), mAskedFiles);
}

void StovaDeleteController::didReceiveLocalSearchAnswer(const QVariantMap &answer)
{
    if (mLookup)
        mLookup->didReceiveLocalSearchAnswer(answer);
}

void StovaDeleteController::searchDidFinishSuccessfully()
{
    if (mDeletionCancel)
        return;
    for (const QString &file : std::as_const(mAskedFiles)) {
        const QString stored = QLatin1Char('/') + file;
        if (mFoundFiles.contains(stored))
            mDeleteItems << stored;
        else
            mNotFound << stored;
    }
    mAskedFiles.clear();
    mFoundFiles.clear();
    if (!mFileSetForDelete.isEmpty())
        lookUpNextFiles();
    else
        fireLocalDelete();
}

// The files not found, the first few by name: a whole folder's worth
// would not fit a status line.
QString StovaDeleteController::notFoundReason() const
{
    constexpr int kNamed = 3;
    if (mNotFound.isEmpty())
        return {};
    const QString named = mNotFound.mid(0, kNamed).join(QStringLiteral(", "));
    return mNotFound.size() <= kNamed
        ? QStringLiteral("the drive's backup holds no file %1").arg(named)
        : QStringLiteral("the drive's backup holds no file %1 and %2 more").arg(named).arg(mNotFound.size() - kNamed);
}

void StovaDeleteController::fireLocalDelete()
{
    QStringList items;
    for (const QString &folder : std::as_const(mFolderSetFordelete))
        items << QLatin1Char('/') + folder + QLatin1Char('/');
    items << mDeleteItems;
    const QString notFound = notFoundReason();
    if (!notFound.isEmpty())
        KVAppTrace::log(QStringLiteral("StovaDeleteController: %1").arg(notFound));
    if (items.isEmpty()) {
        KVAppTrace::log(QStringLiteral("No objects in delete set (StovaDeleteController searchDidFinishSuccessfully)"));
        finish({}, notFound);
        return;
    }
    mDeleteItems = items;
    mLocalDeleteSent = true;
    QVariantMap data = mLocalDeletion;
    data.insert(QStringLiteral("deleteArray"), items);
    if (mDaemonSender)
        mDaemonSender({{QStringLiteral("type"), QStringLiteral("DeleteFilesFromDB")}, {QStringLiteral("data"), data}});
}

void StovaDeleteController::didReceiveLocalDelete(const QVariantMap &answer)
{
    if (mDeleteItems.isEmpty() || answer.value(QStringLiteral("Drive")).toString() != mLocalDeletion.value(QStringLiteral("Drive")).toString()
        || answer.value(QStringLiteral("deleteArray")).toStringList() != mDeleteItems)
        return;
    const bool done = answer.value(QStringLiteral("Status")).toString() == QLatin1String("Success");
    QStringList deleted;
    if (done)
        for (const QString &stored : std::as_const(mDeleteItems))
            deleted << stored.mid(1).chopped(stored.endsWith(QLatin1Char('/')) ? 1 : 0);
    QStringList failures;
    if (!done)
        failures << answer.value(QStringLiteral("Reason")).toString();
    if (!mNotFound.isEmpty())
        failures << notFoundReason();
    mDeleteItems.clear();
    finish(deleted, failures.join(QStringLiteral("; ")));
}
