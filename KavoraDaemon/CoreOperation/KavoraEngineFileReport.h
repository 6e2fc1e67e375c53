#pragma once
#include "KavoraCoreOperationProgressModel.h"

#include <optional>

// One file report of an engine, kept until its batch goes to the manager:
// the progress record of the line, and, when the line finished the file,
// whether it was already on the server (true) or transferred (false).
struct KavoraEngineFileReport
{
    KavoraCoreOperationProgressModel progress;
    std::optional<bool> syncFile;
};
