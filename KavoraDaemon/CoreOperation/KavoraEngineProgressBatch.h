#pragma once
#include "KavoraDaemon/CoreOperation/KavoraCoreOperationProgressModel.h"

#include <QList>

#include <optional>

// The file reports of one read of the tool's output, kept by the engine until
// the read ends and then handed to the manager whole: the progress record of
// each line and, when the line finished its file, whether the file was
// already on the server (true) or transferred (false). Two lists side by
// side, so that the records can go on to the logs without a copy.
struct KavoraEngineProgressBatch
{
    QList<KavoraCoreOperationProgressModel> files;
    QList<std::optional<bool>> syncFiles;

    bool isEmpty() const { return files.isEmpty(); }
    void reserve(qsizetype count)
    {
        files.reserve(count);
        syncFiles.reserve(count);
    }
    void append(const KavoraCoreOperationProgressModel &file, std::optional<bool> syncFile)
    {
        files.append(file);
        syncFiles.append(syncFile);
    }
};
