/*
 * Holds the values of one delete result line as text, empty until the line supplies them.
 */
#pragma once
#include "CommonSources/StovaLib/DataHandler.h"

// One result line of a delete run.
class DeleteHandlerData : public DataHandler
{
public:
    void Data(const QString &value, const QString &key) override;
    // Assigning a fresh object empties every field at once.
    void ClearData() override { *this = DeleteHandlerData(); }
    QString operationStatus() const { return mStatus; }
    QString fileName() const { return mFileName; }
    QString totalItemsDeleted() const { return mTotal; }

private:
    QString mStatus;
    QString mFileName;
    QString mTotal;
};
