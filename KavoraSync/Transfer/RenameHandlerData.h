#pragma once
#include "CommonSources/StovaLib/DataHandler.h"

// One result line of a collective rename.
class RenameHandlerData : public DataHandler
{
public:
    void Data(const QString &value, const QString &key) override;
    void ClearData() override { *this = RenameHandlerData(); }
    QString operationStatus() const { return mStatus; }
    QString oldName() const { return mOldName; }
    QString newName() const { return mNewName; }
    QString errDesc() const { return mDesc; }

private:
    QString mStatus;
    QString mOldName;
    QString mNewName;
    QString mDesc;
};
