#pragma once
#include "CommonSources/StovaLib/DataHandler.h"

// The result line of a folder creation: the folder's name and whether the
// line reported success. Each line is judged on its own.
class CreateDirHandler : public DataHandler
{
public:
    void Data(const QString &value, const QString &key) override;
    void ClearData() override { *this = CreateDirHandler(); }
    QString directoryName() const { return mName; }
    bool operationStatus() const { return mSuccess; }

private:
    QString mName;
    bool mSuccess = false;
};
