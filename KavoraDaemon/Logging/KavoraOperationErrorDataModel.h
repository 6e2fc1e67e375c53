#pragma once
#include <QMetaType>
#include <QString>

// One error of a core operation: its failure type (1 critical, 2 retry,
// 3 skip, 4 failure), code and one-line description. The tables that turn
// the storage tool's error texts into codes belong to the operation
// framework.
class KavoraOperationErrorDataModel
{
public:
    int FailureType = 0;
    qint64 errorCode = 0;
    QString errorDescription;
    QString errorFileName;
    QString errorChecksum;
    QString errorCompleteSeekID;
};
Q_DECLARE_METATYPE(KavoraOperationErrorDataModel)
