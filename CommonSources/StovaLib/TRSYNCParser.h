#pragma once
#include <QString>
#include <QStringList>
#include <QStringView>

class DataHandler;

// Turns one line of the storage tool's output into values for a record.
//
// Two shapes of line: flat lines of bracketed columns ("[v1][v2]...[name]"),
// whose column names depend on the line type the caller expects, and
// XML-form lines (an element with name="value" attributes closed by "/>"),
// whose attribute names are the keys. The last column of a flat line takes
// the rest of the line, so file names may contain "]".
class TRSYNCParser
{
public:
    // Results of ParseLineStr.
    enum Result { Parsed = 0, TooShort = -1, UnknownShape = -2 };

    // Clears the record and parses the line by its shape: 0 parsed, -1 too
    // short or too few columns, -2 neither shape.
    static int ParseLineStr(const QString &line, DataHandler *handler, int columnOption);
    // A flat line against a column list: 0, or -1 when columns are missing.
    static int FlatParseStringData(const QString &line, DataHandler *handler, const QStringList &columns);
    // An XML-form line; every complete attribute goes to the record. 0.
    static int xmlParseStringData(const QString &line, DataHandler *handler);
    // The same for a line of a web-service reply; -2 for the document head
    // and the "tree" element's start and end.
    static int xmlWebParseStringData(const QString &line, DataHandler *handler);
    // Splits one attribute token (name="value" and the blank or "/" after
    // it) into key and value: 0, or -1 when it holds no "=".
    static int ExtractData(const QString &token, QString *key, QString *value);
    // The column list of a flat line type (0 to 8); empty for other types.
    static QStringList HeadderForType(int type);
    // The end of the attribute token that starts at location: -1 beyond the
    // line, 0 when the element is complete there (">" or "/>"), else the
    // index after the first blank outside quotes, the index of the ">" of the
    // first "/>" outside quotes, or the line's length plus 1.
    static int LocateNextDataLocation(const QString &line, int location);
    // The same on a view of the line.
    static qsizetype nextDataLocation(QStringView line, qsizetype location);
    // Calls visit(key, value) for every complete attribute of an XML-form
    // line, in order, with the value as it stands in the line (entities not
    // decoded; an empty value is a null view). For readers that take a few
    // values of a line without filling a record.
    template <typename Visit>
    static void forEachXmlAttribute(QStringView line, Visit &&visit)
    {
        qsizetype start = 0;
        for (;;) {
            const qsizetype end = nextDataLocation(line, start);
            if (end <= 0 || end > line.size())
                return;
            QStringView key;
            QStringView value;
            if (splitAttribute(line.mid(start, end - start), &key, &value))
                visit(key, value);
            start = end;
        }
    }
    // Decodes the XML character entities of a text, one level.
    static QString stringByDecodingXMLEntities(const QString &text);
    static QString stringByDecodingXMLEntities(QStringView text);

private:
    // ExtractData without copies: views into the token.
    static bool splitAttribute(QStringView token, QStringView *key, QStringView *value);
};
