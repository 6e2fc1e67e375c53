#pragma once
#include <QMetaType>
#include <QtGlobal>

// File counts and sizes of one core operation (or one of its engines), as
// the operation framework counts them and its logs read them.
class KavoraCoreOperationStatsModel
{
public:
    quint64 fileCountConsideredForEngine = 0;
    quint64 fileCountSuccessForEngine = 0;
    // Already present on the destination.
    quint64 fileCountSyncForEngine = 0;
    quint64 fileCountFailureForEngine = 0;
    // A restore's local files that differed from the restored copies:
    // replaced by them, kept with the restored copy beside them, or kept
    // with the restored copy dropped (not counted as restored).
    quint64 fileCountReplacedForEngine = 0;
    quint64 fileCountKeptBothForEngine = 0;
    quint64 fileCountSkippedForEngine = 0;
    // Failed with "no such file or directory".
    quint64 fileCountSpecialErrorForEngine = 0;
    quint64 fileCountSyncFetchedFromDB = 0;
    quint64 permissionDeniedErrorForFiles = 0;
    // Files and folders of the set the exclusion rules left out of the walk.
    quint64 fileCountExcludedForEngine = 0;
    quint64 totalBackedUpFileSizeForEngine = 0;
    quint64 totalBackedUpSizeConsideredForEngine = 0;
    quint64 totalSyncFileSizeForEngine = 0;
    double totalQuotaSize = 0;
    // The failure count did not add up.
    bool didFailureCountMismatchOccur = false;
};
Q_DECLARE_METATYPE(KavoraCoreOperationStatsModel)
