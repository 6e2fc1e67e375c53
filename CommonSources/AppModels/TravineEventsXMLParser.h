#pragma once
#include <QByteArray>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

// What a reader of the web services' XML replies tells its owner. Only
// parsedData is required; the others have empty defaults.
class TravineEventsXMLParserDelegate
{
public:
    virtual ~TravineEventsXMLParserDelegate() = default;
    // The attributes of the reply element ("tree", "accountconfigure",
    // "root") at its end.
    virtual void parsedData(const QVariantMap &data) = 0;
    // The items listed so far, at the end of a "tree" or "notification".
    virtual void parsedListingOutput(const QVariantList &items) { Q_UNUSED(items); }
    // The document is not well-formed or is past a bound; data is what was
    // being read.
    virtual void parseError(const QString &error, const QByteArray &data)
    {
        Q_UNUSED(error);
        Q_UNUSED(data);
    }
};

// Reads one XML reply of the account or storage web services and reports
// at element ends: the attributes of the reply element as one dictionary,
// and the listed items ("item" and "message1" attribute sets, and the texts
// of elements as one-entry dictionaries) as a list. Every report of a
// document is made inside parseXMLFile. The list and the reply attributes
// stay from one document to the next (resetArray empties the list).
//
// A reply is bounded before it is read: kMaximumBytes of data, elements
// nested kMaximumDepth deep, kMaximumItems entries in the list; past a bound
// the reading stops with a parse error, and what was reported stands. No
// document type declaration is taken (no entity of its own can grow it).
class TravineEventsXMLParser
{
public:
    static constexpr qsizetype kMaximumBytes = 16 * 1024 * 1024;
    static constexpr int kMaximumDepth = 64;
    static constexpr qsizetype kMaximumItems = 200000;

    TravineEventsXMLParser() = default;

    void setDelegate(TravineEventsXMLParserDelegate *delegate) { mDelegate = delegate; }
    TravineEventsXMLParserDelegate *delegate() const { return mDelegate; }
    void setParseData(const QByteArray &data) { mParseData = data; }
    QByteArray parseData() const { return mParseData; }
    void parseXMLFile(const QByteArray &data);
    void resetArray() { item.clear(); }

    QVariantList items() const { return item; }
    QVariantMap data() const { return myData; }

private:
    void fail(const QString &error);

    QVariantList item;
    QVariantMap myData;
    QByteArray mParseData;
    QString currentElement;
    TravineEventsXMLParserDelegate *mDelegate = nullptr;
};
