/*
 * Notes what a list creator reports so that a test can read it afterwards. The callbacks append to
 * plain members without a lock, so they have to arrive on the thread that reads them, or before it
 * reads. One event list keeps the order across lists, failures and completion, next to the details
 * kept by kind.
 */
#pragma once
#include "KavoraDaemon/Logging/KavoraOperationDataModel.h"
#include "KavoraDaemon/OperationInputs/KavoraOperationProcessesFilesCreatorProtocol.h"

#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

// A stand-in operation manager: records what a list creator reports.
class RecordingManager : public KavoraOperationProcessesFilesCreatorProtocol
{
public:
    struct List
    {
        quint64 index;
        QString name;
        quint64 filesConsidered;
        quint64 bytesConsidered;
    };

    std::shared_ptr<KavoraOperationDataModel> operation = std::make_shared<KavoraOperationDataModel>();
    QList<List> lists;
    QStringList events; // "list File_0", "fail <path> | <reason>", "complete"
    QStringList extraKeys;
    std::optional<quint64> excludedCount; // as reported before "complete"
    QStringList failures; // "<path> | <reason>"
    int smallFileNotices = 0;
    // The excluded count as it stood at completion; it stays empty when the completion came before
    // a count was reported.
    std::optional<quint64> completedWithExcludedCount;
    std::function<void(const List &)> onList;

    std::shared_ptr<KavoraOperationDataModel> operationData() const override { return operation; }
    void didCreateFileWithIndex(quint64 index, const QVariantMap &statistics, const QString &name) override
    {
        // A statistic absent from the map reads as 0.
        const List list{index, name, statistics.value(QStringLiteral("totalFilesConsidered")).toULongLong(),
                        statistics.value(QStringLiteral("totalFileSizeConsidered")).toULongLong()};
        lists.append(list);
        events << QStringLiteral("list %1_%2").arg(name).arg(index);
        if (onList)
            onList(list);
    }
    void didCompleteFileListCreationWithDetails(const QVariant &) override
    {
        events << QStringLiteral("complete");
        completedWithExcludedCount = excludedCount;
    }
    void updateExcludedFileCount(quint64 count) override { excludedCount = count; }
    void updateOperationExtraDataWithKey(const QString &key) override { extraKeys << key; }
    void encounteredLessThan3MBForKavoraWifiDevice() override { ++smallFileNotices; }
    void didFailToConsiderFile(const QString &path, const QString &reason) override
    {
        failures << path + QStringLiteral(" | ") + reason;
        // The event keeps the path alone; the reason is in failures.
        events << QStringLiteral("fail ") + path;
    }
};
