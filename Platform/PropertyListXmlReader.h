#pragma once
#include <QByteArray>
#include <QString>
#include <QVariant>

// The XML form of a property list read into the QVariant tree that
// PropertyList hands out, in one pass over the text: each dictionary entry
// costs the same whether the dictionary holds ten entries or a million.
//
// It reads what the list library's own XML reader reads, into the same
// values: these files are written by other programs and by earlier
// versions of this one, so leniency the library has (text after the
// top-level value, attributes, comments anywhere, numbers as the C library
// parses them, base64 that skips what it cannot decode) is kept as it is,
// and what the library refuses is refused. Where the library's reading is
// plainly wrong, this reader does not follow it:
//  - a document that holds a NUL byte is refused (the library pads the
//    text after one with NULs);
//  - a real is read in the C locale whatever the program's locale (the
//    library reads "1.5" as 1 under a locale with a decimal comma);
//  - a date past the format's range is clamped to its last second (the
//    library turns it into the first one, so a date far in the future read
//    as one in 1932).
// The bounds on size and nesting are checked before, by PropertyList.
class PropertyListXmlReader
{
public:
    // The value of the document, or an invalid QVariant with the reason in
    // *error.
    static QVariant read(const QByteArray &xml, QString *error);
};
