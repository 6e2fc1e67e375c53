#pragma once
#include "KavoraDaemon/CoreOperation/KavoraCoreOperationProgressModel.h"
#include "KavoraDaemon/CoreOperation/KavoraEngineProgressBatch.h"
#include "KavoraDaemon/Logging/KavoraOperationErrorDataModel.h"

#include <QList>
#include <QVariantList>
#include <QVariantMap>

// What an engine (KavoraCoreOperationEngineOperation) reports to the manager
// of its operation: the operation manager, or for the small-file engines of a
// Wi-Fi device backup the Wi-Fi transfer manager. Every call comes on the
// engine's own thread; several engines call at once, so the receiver
// serialises them.
//
// Engine details are dictionaries with these keys:
//   "engineDetails"  the engine's KavoraCoreOperationStatsModel (QVariant)
//   "engineNumber"   qint64
//   "syncFile"       bool, progress only, when the line finishes the file
//   "inputFilePath"  QString, at completion: the list the engine ran
//   "engineUpdateRetainFailureList" (QStringList) and "backedupSize"
//                    (quint64), at completion when "update retained" files
//                    were seen
class KavoraEngineOperationManagerProtocol
{
public:
    virtual ~KavoraEngineOperationManagerProtocol() = default;

    virtual void engineDidReceiveErrorForFileData(const KavoraOperationErrorDataModel &record,
                                                  const QVariantMap &engineDetails) = 0;
    // The engine has finished its input list (not when it was terminated).
    virtual void engineDidCompleteProcessingwithEngineDetails(const QVariantMap &engineDetails) = 0;
    // One file report (a line of the tool's output): counted at once.
    virtual void engineDidRecieveProgressForFileData(const KavoraCoreOperationProgressModel &progressData,
                                                     const QVariantMap &engineDetails) = 0;
    // The engine has reported every line of one read of the tool's output;
    // lastReport is the last of them. Optional: the operation manager builds
    // the progress picture once here instead of once per line.
    virtual void engineDidFinishProgressBatch(const KavoraCoreOperationProgressModel & /*lastReport*/,
                                              const QVariantMap & /*engineDetails*/)
    {
    }

    // The file reports of one read of the tool's output, in their order, at
    // once; batchEnded when the read ended normally (not cut short by a
    // stop), so the last report stands for the batch. By default, each
    // report and the batch's end as the calls above; the operation manager
    // takes a batch at once, so that two engines do not wait for each other
    // per line.
    virtual void engineDidReceiveProgressBatch(KavoraEngineProgressBatch batch, bool batchEnded,
                                               const QVariantMap &engineDetails)
    {
        for (qsizetype i = 0; i < batch.files.size(); ++i) {
            QVariantMap details = engineDetails;
            if (batch.syncFiles.at(i))
                details.insert(QStringLiteral("syncFile"), *batch.syncFiles.at(i));
            engineDidRecieveProgressForFileData(batch.files.at(i), details);
        }
        if (batchEnded && !batch.isEmpty())
            engineDidFinishProgressBatch(batch.files.constLast(), engineDetails);
    }

    // Optional: {"consideredFileCount", "failureFileCount"} (qint64).
    virtual void reAdjustConsideredFilesCount(const QVariantMap & /*counts*/) {}
    // Optional: records of files whose link failed (link engines).
    virtual void shouldSendToCollectLinkFailedDetails(const QVariantList & /*records*/) {}
};
