#pragma once
#include "CommonSources/StovaLib/DataHandler.h"

#include <QString>

// The record the output parser fills from one line of the storage tool's
// version listing ("mod_time", "size", "ver"): the versions tool and the
// application's version panels read it alike.
class VersionData : public DataHandler
{
public:
    void Data(const QString &value, const QString &key) override;
    void ClearData() override;

    QString LMD;
    QString version;
    double mSizeinBytes = 0;
};
