#pragma once
#include "CommonSources/StovaLib/DataHandler.h"

#include <QVariantMap>

// Keeps every key and value of a line.
class TRSYNCParserDictionaryData : public DataHandler
{
public:
    // A null value removes the key.
    void Data(const QString &value, const QString &key) override;
    void ClearData() override { dataDictionary.clear(); }

    QVariantMap dataDictionary;
};
