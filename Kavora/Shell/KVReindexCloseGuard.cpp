/*
 * Asks before the window goes and tells the restore page to stop its re-index, both only while
 * that page reports one in progress; a null page counts as none.
 */
#include "Kavora/Shell/KVReindexCloseGuard.h"

#include "CommonSources/AppModels/KVAppTrace.h"
#include "CommonSources/Utility/TRLocalizedString.h"
#include "Kavora/Restore/RemoteViewController.h"

const char *KVReindexCloseGuard::kQuestion =
    "This action will stop the re-indexing operation which is currently in progress. Would you like to proceed?";

bool KVReindexCloseGuard::mayClose()
{
    if (!mRestorePage || !mRestorePage->isReIndexInProgress())
        return true;
    // Any answer other than 1 keeps both the window and the running re-index.
    if (mQuestion(TRLocalizedString(QLatin1String(kQuestion))) != 1)
        return false;
    KVAppTrace::log(QStringLiteral("The window closes during a re-index: it is stopped"));
    mRestorePage->stopReIndexing();
    return true;
}

void KVReindexCloseGuard::stopAtTermination()
{
    if (mRestorePage && mRestorePage->isReIndexInProgress())
        mRestorePage->stopReIndexing();
}
