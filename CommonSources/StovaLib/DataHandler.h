#pragma once
#include <QString>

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
};
