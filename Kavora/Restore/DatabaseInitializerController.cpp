/*
 * Tracks a re-index through mRunning: the request goes out through mSend, and the run ends with a
 * matching answer, a lost link or a stop. Those three endings clear the flag before anyone is
 * told, so a later answer is dropped and a delegate may start the next run from its callback.
 * Answers are matched by drive, so the drive must stay unchanged during a run.
 */
#include "Kavora/Restore/DatabaseInitializerController.h"

#include "CommonSources/AppModels/KVAppTrace.h"

void DatabaseInitializerController::startIndexing()
{
    // Set ahead of the send, so an answer that arrives within mSend's own call is still accepted.
    mRunning = true;
    mSend({{QStringLiteral("type"), QStringLiteral("LocalDatabaseReindex")},
           {QStringLiteral("data"), QVariantMap{{QStringLiteral("Drive"), mDestinationDrive}}}});
    KVAppTrace::log(QStringLiteral("Reindexing=> Started for %1").arg(mDestinationDrive));
    if (mDelegateObj)
        mDelegateObj->databaseInitialisationDidStart(this);
}

void DatabaseInitializerController::didReceiveAnswer(const QVariantMap &answer)
{
    if (!mRunning || answer.value(QStringLiteral("Drive")).toString() != mDestinationDrive)
        return;
    mRunning = false;
    // Any other status, a missing one included, counts as failure, and the reason may then be
    // empty.
    if (answer.value(QStringLiteral("Status")).toString() == QLatin1String("Success")) {
        KVAppTrace::log(QStringLiteral("Reindexing=> Finished."));
        if (mDelegateObj)
            mDelegateObj->databaseInitialisationDidFinish(this);
        return;
    }
    failed(answer.value(QStringLiteral("Reason")).toString());
}

void DatabaseInitializerController::daemonLinkLost()
{
    if (!mRunning)
        return;
    mRunning = false;
    failed(QStringLiteral("The connection to the daemon was lost before the re-index ended; re-index again to be sure "
                          "the database is complete."));
}

void DatabaseInitializerController::stopIndexing()
{
    if (!mRunning)
        return;
    mRunning = false;
    mSend({{QStringLiteral("type"), QStringLiteral("StopLocalDatabaseReindex")},
           {QStringLiteral("data"), QVariantMap{{QStringLiteral("Drive"), mDestinationDrive}}}});
    KVAppTrace::log(QStringLiteral("Reindexing=> Stopped"));
}

void DatabaseInitializerController::failed(const QString &reason)
{
    KVAppTrace::log(QStringLiteral("Reindexing=> CLU error: %1").arg(reason));
    if (mDelegateObj)
        mDelegateObj->databaseInitialisationDidFailWitherror(reason);
}
