#pragma once
#include "KavoraDaemon/CoreOperation/KavoraCoreOperationProgressModel.h"
#include "KavoraDaemon/Logging/KavoraOperationErrorDataModel.h"

#include <QString>
#include <QVariantList>

#include <optional>

// What the output and error parsers of an engine
// (KavoraCoreOperationOutputParserController,
// KavoraCoreOperationErrorParserController) ask of and report to the engine
// operation that owns them. All calls come on the engine's thread.
class KavoraCoreOperationParserDelegate
{
public:
    virtual ~KavoraCoreOperationParserDelegate() = default;

    // The name trace lines give an engine operation type.
    static QString operationTraceName(int engineOperationType)
    {
        static const char *const names[] = {"OnlineBackup", "LocalBackup", "OnlineRestore", "LocalRestore"};
        return engineOperationType >= 0 && engineOperationType < 4 ? QLatin1String(names[engineOperationType])
                                                                   : QString::number(engineOperationType);
    }

    // 0 online backup, 1 local backup, 2 online restore, 3 local restore.
    virtual int engineOperationType() const = 0;
    virtual int engineOperationDetailedType() const = 0;
    virtual qint64 engineNumber() const = 0;
    virtual QString userName() const = 0;
    // The Linux user whose operation this is (its backup-set lists).
    virtual QString profileName() const = 0;
    virtual QString serverRoot() const = 0;
    virtual bool notifySpecialFailureState() const = 0;
    // Files refused with "operation not permitted".
    virtual qint64 filePermissionError() const = 0;
    virtual void setFilePermissionError(qint64 count) = 0;
    // A "skipping non-regular file" line, handled when the tool has exited.
    virtual void addSkippingNonRegularFile(const QString &line) = 0;
    // Whether the engine has already counted the path as backed up, or as in sync.
    virtual bool containsFileInBackupList(const QString &path) const = 0;
    virtual bool containsFileInSyncList(const QString &path) const = 0;

    // One file report. The record is the parser's own and is overwritten by
    // the next line: take what is needed before returning. syncFile is set
    // when the line finishes the file: true when it was already on the
    // server, false when it was transferred.
    virtual void parserDidReceiveProgressForFileData(const KavoraCoreOperationProgressModel &progressData,
                                                     std::optional<bool> syncFile) = 0;
    // After the last file report of one batch of lines (there was at least
    // one): lastReport is that report's record.
    virtual void parserDidFinishProgressBatch(const KavoraCoreOperationProgressModel &lastReport) = 0;
    virtual void errorParserDidReceiveErrorForFileData(const KavoraOperationErrorDataModel &record) = 0;
    // Records (dictionaries) of files whose link failed, to be backed up again.
    virtual void willSendToCollectLinkFailedDetails(const QVariantList &records) = 0;
};
