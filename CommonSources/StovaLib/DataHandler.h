#pragma once
#include <QString>
#include <QStringView>

// A record that the output parser fills with the values of one line of the
// storage tool's output. The parser clears it before every line, so it holds
// the values of the last line only.
class DataHandler
{
public:
    virtual ~DataHandler() = default;
    // Stores one value under its key; keys the record does not know are
    // ignored.
    virtual void Data(const QString &value, const QString &key) = 0;
    virtual void ClearData() = 0;
    // The same with the key as the parser reads it from the line: records
    // that look their keys up without keeping them take it as it is, and
    // spare a copy per value.
    virtual void DataForKey(const QString &value, QStringView key) { Data(value, key.toString()); }
};
