#include "Kavora/Restore/RestorePercentageGate.h"

#include <utility>

void RestorePercentageGate::reset()
{
    mShouldDisplayRestorePercentage = false;
    mOtherClient = false;
}

void RestorePercentageGate::takeProgress(const QVariantMap &progress)
{
    if (!mShouldDisplayRestorePercentage && progress.contains(QStringLiteral("FileVersionRestore")))
        mShouldDisplayRestorePercentage = true;
}

void RestorePercentageGate::takeOperationReport(int progressType, const QVariantMap &operationData, bool firstReport)
{
    if (firstReport) {
        mShouldDisplayRestorePercentage = false;
        mOtherClient = true;
    }
    switch (progressType) {
    case 0:
        mShouldDisplayRestorePercentage = false;
        mOtherClient = false;
        break;
    case 1:
        // The daemon always says whether the lists are complete (a boolean):
        // its value, not its presence, decides.
        if (std::exchange(mOtherClient, false))
            mShouldDisplayRestorePercentage = operationData.value(QStringLiteral("enumCompleted")).toBool();
        takeProgress(operationData.value(QStringLiteral("progressData")).toMap());
        break;
    case 2:
        mShouldDisplayRestorePercentage = true;
        mOtherClient = false;
        break;
    default:
        // A retry tells nothing of the lists: the next progress report
        // brings the page up to date.
        break;
    }
}

void RestorePercentageGate::takeJobState(const QString &state, const QVariantMap &data, bool firstReport)
{
    if (firstReport) {
        mShouldDisplayRestorePercentage = false;
        mOtherClient = true;
    }
    if (state == QLatin1String("Start")) {
        mShouldDisplayRestorePercentage = false;
        mOtherClient = false;
    } else if (state == QLatin1String("SizeCalculated")) {
        mShouldDisplayRestorePercentage = true;
        mOtherClient = false;
    } else if (state == QLatin1String("InProgress")) {
        // The daemon marks its lines once the size is known: the first line
        // of a job the page joins decides, and a later marked one opens the
        // percentage when the page joined before the size (or from a line
        // the daemon kept from before it).
        const bool marked = data.contains(QStringLiteral("showPercentage"));
        if (std::exchange(mOtherClient, false) || marked)
            mShouldDisplayRestorePercentage = marked;
        takeProgress(data);
    }
    // A retry carries no data: the next progress line brings the page up to
    // date, as on the core-operation road.
}
