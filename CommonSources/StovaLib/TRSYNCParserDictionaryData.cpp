/*
 * Stores each pair in a map; an empty value that is not null is kept.
 */
#include "CommonSources/StovaLib/TRSYNCParserDictionaryData.h"

void TRSYNCParserDictionaryData::Data(const QString &value, const QString &key)
{
    if (value.isNull())
        dataDictionary.remove(key);
    else
        dataDictionary.insert(key, value);
}
