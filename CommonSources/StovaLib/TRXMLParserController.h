#pragma once
#include <QByteArray>
#include <QMap>
#include <QString>
#include <QVariantList>

// Collects the attribute sets of the elements of an XML reply of the web
// services, in document order; each is a map from attribute name to value.
class TRXMLParserController
{
public:
    explicit TRXMLParserController(const QByteArray &data) : mData(data) {}

    // Parses the whole reply; elements without attributes are skipped.
    // False when the reply is not well-formed (what was read before the
    // fault is kept).
    bool parseXML();
    QVariantList iTemArray() const { return mItemArray; }
    void resetItems() { mItemArray.clear(); }
    void setMItemArray(const QVariantList &items) { mItemArray = items; }
    // Network name to the address the device holds there, for every "ap"
    // element of a device's reply that has both (the name percent-decoded).
    QMap<QString, QString> ssidIP() const { return mSsidIP; }

private:
    QByteArray mData;
    QVariantList mItemArray;
    QMap<QString, QString> mSsidIP;
};
