/*
 * Feeds the same bytes to PropertyList::fromData and PropertyListLibrary::read and requires the
 * two results to agree, so the library serves as the reference for the reader. A result that is an
 * invalid QVariant counts as a refusal, and two refusals count as agreement. The documents come
 * from a hand-written table that also states the expected outcome, from a seeded generator that
 * damages some of what it builds, and from PropertyList::toXml. Inputs on which the two are meant
 * to differ are kept out of these comparisons and have a test of their own, with both results
 * spelled out. When trees differ, both are printed as text beside the failure.
 */
#include "Platform/PropertyList.h"
#include "Platform/PropertyListLibrary.h"
#include "fuzz/PropertyListTrees.h"
#include "tests/Support/QtPrinters.h"

#include <QDateTime>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <random>

namespace {

// The tree as text, for a failure message.
std::string shown(const QVariant &value)
{
    // This comes before the switch because an invalid variant has no type to choose a case by; it
    // is how either reader reports a refusal.
    if (!value.isValid())
        return "(refused)";
    switch (value.typeId()) {
    case QMetaType::QVariantMap: {
        std::string text = "{";
        // toMap returns a new map on each call, so it is held in one local: cbegin and cend must
        // come from the same object.
        const QVariantMap map = value.toMap();
        // A QVariantMap iterates in key order, whatever order the document had, so the two printed
        // trees line up entry by entry.
        for (auto it = map.cbegin(); it != map.cend(); ++it)
            text += '"' + it.key().toStdString() + "\": " + shown(it.value()) + ", ";
        return text + "}";
    }
    case QMetaType::QVariantList: {
        std::string text = "[";
        for (const QVariant &element : value.toList())
            text += shown(element) + ", ";
        return text + "]";
    }
    case QMetaType::QString:
        return "string \"" + value.toString().toStdString() + '"';
    case QMetaType::QByteArray:
        // Hex keeps bytes that cannot be printed visible: AAEC/w== in a document shows as "data
        // 000102ff".
        return "data " + value.toByteArray().toHex().toStdString();
    case QMetaType::QDateTime:
        // ISODate leaves out milliseconds, so two dates that differ only in those print alike even
        // though the trees are unequal.
        return "date " + value.toDateTime().toString(Qt::ISODate).toStdString();
    // Booleans and numbers end here. The type name goes first so that an integer 1 and a real 1,
    // whose text is the same, can be told apart in the message.
    default:
        return std::string(value.typeName()) + ' ' + value.toString().toStdString();
    }
}

// Puts a body inside a declaration and a plist element, with a newline on either side of it. The
// body is joined by its length, so a NUL byte within it survives. Rows about the declaration, the
// plist element itself or very short input write their whole document out instead.
QByteArray inPlist(const QByteArray &body)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n" + body + "\n</plist>\n";
}

// The time is given in UTC, like the Z of the dates in the documents; local time would make the
// expected values depend on the machine's zone.
QDateTime listDate(int year, int month, int day, int h, int m, int s)
{
    return QDateTime(QDate(year, month, day), QTime(h, m, s), QTimeZone::utc());
}

// What both readers must do with a document. Reads means only that some value comes back, not that
// the document is well formed: a key with no value after it is a Reads row.
enum Outcome { Reads, Refused };

struct Case
{
    const char *what;
    // Made from a plain literal, which ends at its first NUL, so a document holding a NUL byte
    // cannot be written as a row this way. Other bytes can, including ones that are not UTF-8.
    QByteArray document;
    // One outcome serves both readers; a document they treat differently has no place in the
    // table.
    Outcome outcome;
};

// Documents of every kind the XML form has, well made and not: what each
// reader makes of them.
std::vector<Case> documents()
{
    // The row that uses this puts it in front of inPlist, so its document has a second XML
    // declaration after the document type, and is still expected to read.
    const QByteArray header = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                              "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n";
    // Rows often come in pairs on either side of a limit. The reference &#1114111; is U+10FFFF and
    // reads, while &#x110000; is one past it and is refused; &#65; reads, but &#00000065; is
    // refused for its length although the number is the same. When adding bytes as \x escapes,
    // mind that an escape takes in every hex digit after it: the space in "\xfe bad" keeps the b
    // out of it.
    return {
        {"every value type", header + inPlist("<dict><key>s</key><string>text</string><key>i</key><integer>42</integer>"
                                              "<key>r</key><real>3.25</real><key>t</key><true/><key>f</key><false/>"
                                              "<key>d</key><date>2023-05-17T08:30:15Z</date><key>b</key><data>AAEC/w==</data>"
                                              "<key>a</key><array><string>x</string></array><key>e</key><dict/></dict>"),
         Reads},
        {"nesting", inPlist("<array><dict><key>a</key><array><array><dict><key>b</key><integer>1</integer></dict></array></array></dict>"
                            "<array/><dict/><array><array/></array></array>"),
         Reads},
        {"empty containers", inPlist("<array><array></array><dict></dict><array/><dict/></array>"), Reads},
        {"an empty top dictionary", inPlist("<dict/>"), Reads},
        {"a top array written empty, then filled", inPlist("<array/><string>x</string>"), Reads},
        {"a top dictionary written empty, then filled", inPlist("<dict/><key>a</key><string>b</string>"), Reads},
        {"a value alone", inPlist("<string>alone</string>"), Reads},
        {"no plist element", "<dict><key>a</key><integer>1</integer></dict>", Reads},
        {"no plist element, a value alone", "<integer>7</integer>", Reads},
        {"entities", inPlist("<string>&lt;a&gt; &amp; &quot;b&quot; &apos;c&apos;</string>"), Reads},
        {"entity names read by their start", inPlist("<array><string>&ampx;</string><string>&ltgt;</string><string>&quote;</string></array>"), Reads},
        {"character references", inPlist("<array><string>&#65;&#x42;&#X43;&#xe9;&#x4E2D;&#x1F600;&#1114111;</string>"
                                         "<string>&#x0x41;&#+65;&# 65;</string><string>&#xD800;</string><string>&#1;</string></array>"),
         Reads},
        {"a reference to U+0", inPlist("<string>&#0;</string>"), Refused},
        {"a reference past U+10FFFF", inPlist("<string>&#x110000;</string>"), Refused},
        {"a reference too long", inPlist("<string>&#00000065;</string>"), Refused},
        {"a reference of no digits", inPlist("<string>&#x;</string>"), Refused},
        {"a reference with junk", inPlist("<string>&#65a;</string>"), Refused},
        {"an unknown entity", inPlist("<string>&nbsp;</string>"), Refused},
        {"an empty entity", inPlist("<string>&;</string>"), Refused},
        {"a bare ampersand", inPlist("<string>a & b</string>"), Refused},
        {"an ampersand ending the text", inPlist("<array><string>a&</string><string>&lt;&</string></array>"), Reads},
        {"an entity split by a comment", inPlist("<string>&am<!-- -->p;</string>"), Refused},
        {"entities in a key", inPlist("<dict><key>&lt;k&gt;&#233;</key><true/></dict>"), Reads},
        {"CDATA", inPlist("<array><string><![CDATA[<a> & &amp; ]]></string><string>x<![CDATA[]]>y<![CDATA[z]]></string>"
                          "<key><![CDATA[k]]></key><integer><![CDATA[12]]></integer></array>"),
         Reads},
        {"CDATA not closed", inPlist("<string><![CDATA[abc</string>"), Refused},
        {"comments", "<!-- a --><?xml version=\"1.0\"?><!-- b --><plist><!-- c --><dict><!-- d --><key>a<!-- e -->b</key><!-- f -->"
                     "<string>c<!-- g --></string><!----></dict></plist><!-- after -->",
         Reads},
        {"a comment not closed", inPlist("<string>a<!-- b</string>"), Refused},
        {"a comment holding markup", inPlist("<array><!-- <array> </dict> --><true/></array>"), Reads},
        {"whitespace around and inside", "\n\t <?xml version=\"1.0\"?>\r\n<plist>\n\t<dict>\n\t\t<key> a </key>\n\t\t<string>\n b \n</string>\r\n"
                                         "\t\t<key>i</key><integer>\n 5 </integer>\n\t</dict>\n</plist>\n\n",
         Reads},
        {"spaces in tags", inPlist("<array ><string >a</string ><true /><dict ></dict ></array >"), Reads},
        {"attributes", inPlist("<array id=\"1\" a='x'><string b=\"<>\">a</string><string attr='>'>b</string></array>"), Reads},
        {"a document type with an internal subset",
         "<?xml version=\"1.0\"?><!DOCTYPE plist [ <!ENTITY x \"y\"> ]><plist><string>q</string></plist>", Reads},
        {"a processing instruction with a quoted ?>", "<?xml version=\"?>\"?><plist><true/></plist>", Reads},
        {"duplicate keys", inPlist("<dict><key>a</key><string>1</string><key>b</key><string>2</string><key>a</key><string>3</string></dict>"),
         Reads},
        {"a duplicate key over a container", inPlist("<dict><key>a</key><dict><key>x</key><true/></dict><key>a</key><array><false/></array>"
                                                     "<key>b</key><string>s</string><key>b</key><dict/></dict>"),
         Reads},
        {"duplicate keys that are not UTF-8", inPlist("<dict><key>\xff</key><integer>1</integer><key>\xfe</key><integer>2</integer>"
                                                      "<key>\xff</key><integer>3</integer><key>\xef\xbf\xbd</key><integer>4</integer>"
                                                      "<key>\xfe</key><dict><key>x</key><true/></dict></dict>"),
         Reads},
        {"two keys in a row", inPlist("<dict><key>a</key><key>b</key></dict>"), Reads},
        {"a key with no value", inPlist("<dict><key>a</key></dict>"), Reads},
        {"a key in an array", inPlist("<array><key>k</key></array>"), Reads},
        {"a key written empty is a string", inPlist("<array><key/><dict><key>a</key><key/></dict></array>"), Reads},
        {"a key written empty names nothing", inPlist("<dict><key/><string>x</string></dict>"), Refused},
        {"a value without a key", inPlist("<dict><string>v</string></dict>"), Refused},
        {"dates", inPlist("<array><date>2023-05-17T08:30:15Z</date><date>2001-01-01T00:00:00Z</date><date>1990-01-02T03:04:05Z</date>"
                          "<date>1933-01-01T00:00:00Z</date><date>2069-01-19T03:14:07Z</date><date>2024-02-30T25:61:61Z</date>"
                          "<date>2023-5-7T8:3:1Z</date><date>2023-05-17T08</date><date>  2023-05-17T08:30:15Z</date>"
                          "<date>2023-05-17<!-- -->T08:30:15Z</date><date>not a date at all</date><date>2023</date><date></date>"
                          "<date/><date>2023-05-17T08:30:15.250Z</date></array>"),
         Reads},
        {"integers at the limits", inPlist("<array><integer>0</integer><integer>-1</integer><integer>9223372036854775807</integer>"
                                           "<integer>-9223372036854775808</integer><integer>9223372036854775808</integer>"
                                           "<integer>18446744073709551615</integer><integer>18446744073709551616</integer>"
                                           "<integer>-99999999999999999999</integer></array>"),
         Reads},
        {"integers in other forms", inPlist("<array><integer>0x1F</integer><integer>017</integer><integer>+5</integer><integer>- 5</integer>"
                                            "<integer>--5</integer><integer>+-5</integer><integer>12abc</integer><integer>abc</integer>"
                                            "<integer>&#49;</integer><integer></integer><integer/><integer> </integer>"
                                            "<integer>1<!-- -->2</integer><integer><!-- -->3</integer></array>"),
         Reads},
        {"reals", inPlist("<array><real>0.1</real><real>-1.5e-300</real><real>1e308</real><real>1e309</real><real>4.9e-324</real>"
                          "<real>0.333333333333333314829616256247</real><real>nan</real><real>-inf</real><real>+infinity</real>"
                          "<real>0x1p3</real><real>1,5</real><real>.5</real><real>5.</real><real>junk</real><real></real><real/></array>"),
         Reads},
        {"booleans with text", inPlist("<array><true>junk &bad;</true><false><!-- c --></false></array>"), Reads},
        {"data", inPlist("<array><data>QUJD</data><data>\n\tQUJD\n\tRA==\n</data><data>QQ==QQ==</data><data>Q!U*JD</data>"
                         "<data>QUJ</data><data>QQ</data><data>QQ=</data><data>Q===</data><data>=QQQ</data><data>&#81;QQQ</data>"
                         "<data></data><data/><data><!-- -->QUJD</data><data>QUJD<!-- -->QUJD</data><data><![CDATA[QUJD]]></data>"
                         "<data>+/+/</data><data>-_-_</data></array>"),
         Reads},
        {"an empty plist element", "<plist></plist>", Refused},
        {"a plist element written empty", "<plist/>", Refused},
        {"only a declaration", "<?xml version=\"1.0\"?>", Refused},
        {"text outside elements", inPlist("<array>x<true/></array>"), Refused},
        {"an element inside a string", inPlist("<string>a<b/>c</string>"), Refused},
        {"an unknown element", inPlist("<array><integers>1</integers></array>"), Refused},
        {"an unclosed array", inPlist("<array><true/>"), Refused},
        {"a mismatched closing tag", inPlist("<array><true/></dict>"), Refused},
        {"a closing tag of another name", inPlist("<string>a</strong>"), Refused},
        {"a closing tag with a longer name", inPlist("<string>a</stringx>"), Refused},
        {"a closing tag with space before >", inPlist("<string>a</string  >"), Reads},
        {"a tag not closed", inPlist("<array<true/></array>"), Refused},
        {"the document ends in a tag", "<plist><array><tr", Refused},
        {"the document ends in text", "<plist><string>abc", Refused},
        {"an unknown declaration", inPlist("<!ELEMENT x><true/>"), Refused},
        {"a lower-case doctype", "<!doctype plist><plist><true/></plist>", Refused},
        {"text after the top value", inPlist("<array></array>") + "garbage << >", Reads},
        {"a second plist element", "<plist><array/></plist><plist><string>ignored</string></plist>", Reads},
        {"a value after the plist element", "<plist><array/></plist><string>x</string>", Reads},
        {"a plist element inside an array", "<plist><array><plist><string>x</string></plist></array></plist>", Reads},
        {"a closing tag with a slash", inPlist("<array></array/>"), Reads},
        {"a tag with a slash and a space", inPlist("<dict/ >"), Refused},
        {"a short document", "<true/>", Refused},
        {"a short plist", "<plist><true/></plist>", Reads},
        {"UTF-8 and bytes that are not", inPlist("<array><string>é 中文 😀</string><string>\xff\xfe bad</string><key>\xc3</key></array>"),
         Reads},
        {"a UID reference", inPlist("<dict><key>CF$UID</key><integer>5</integer></dict>"), Reads},
    };
}

} // namespace

// The XML form is read by a reader of our own, in one pass: the list
// library's reader looked up every key as it added it, so that a
// dictionary of 100,000 entries took half a second and a 32 MiB file of a
// user's minutes of root's time. These files are written by other programs
// and by earlier versions of this one, so each document reads into the
// same values as the library read it into, or both refuse it.
TEST(PropertyListXmlReader, ReadsWhatTheLibraryReads)
{
    for (const Case &c : documents()) {
        // Both messages are declared inside the loop, so a row never reports text left by the one
        // before.
        QString error;
        QString libraryError;
        const QVariant ours = PropertyList::fromData(c.document, &error);
        const QVariant library = PropertyListLibrary::read(c.document, &libraryError);
        // Each reader is held to the table separately, and not just to the other. If both changed
        // their answer together, the comparison of trees alone would still pass. These are EXPECT
        // checks, so one bad row does not hide the rest.
        EXPECT_EQ(ours.isValid(), c.outcome == Reads) << c.what << ": " << error.toStdString();
        EXPECT_EQ(library.isValid(), c.outcome == Reads) << c.what << ": " << libraryError.toStdString();
        // This runs for refused rows too, where both values are invalid and must compare as the
        // same.
        EXPECT_TRUE(sameTree(ours, library)) << c.what << "\n ours:    " << shown(ours) << "\n library: " << shown(library);
        // Only the reader's own wording is checked, and only its start; the library's message is
        // used for nothing but the failure text.
        if (!ours.isValid())
            EXPECT_TRUE(error.startsWith(QLatin1String("not a valid property list"))) << c.what << ": " << error.toStdString();
    }
}

// Documents made at random (the same ones each run) of the table's values
// in containers, with comments, space and keys in and out of place, some
// of them then cut, doubled or spliced: each reads as the library reads it,
// or both refuse it.
TEST(PropertyListXmlReader, ReadsWhatTheLibraryReadsOfRandomDocuments)
{
    // Any of these may be put where a value belongs. The key elements among them matter most:
    // inside a dictionary they upset the pairing of keys and values, and in an array or at the top
    // they stand as values.
    const std::vector<QByteArray> leaves = {
        "<string>text</string>", "<string/>", "<string>&lt;&amp;&gt;&#233;&#x1F600;</string>", "<string>a&</string>",
        "<string><![CDATA[<x>]]>&amp;</string>", "<string>\xff\xc3</string>", "<key>k</key>", "<key/>",
        "<integer>42</integer>", "<integer>-9223372036854775808</integer>", "<integer>18446744073709551615</integer>",
        "<integer>0x1f</integer>", "<integer/>", "<integer> 7 </integer>", "<real>1.5</real>", "<real>-1e-300</real>",
        "<real>nan</real>", "<real>inf</real>", "<real/>", "<true/>", "<false/>", "<true>x</true>",
        "<date>2023-05-17T08:30:15Z</date>", "<date>1950-02-28T23:59:59Z</date>", "<date/>", "<date>2023-05-17</date>",
        "<data>AAEC/w==</data>", "<data>\n\tQUJD\n</data>", "<data/>", "<data>QQ=QQ</data>", "<dict/>", "<array/>",
        "<dict><key>CF$UID</key><integer>1</integer></dict>",
    };
    // "a" is listed twice to make duplicate keys common. The bytes ff and fe are not UTF-8, and Qt
    // decodes each to U+FFFD, which the entry after them spells out properly, so keys that differ
    // as bytes can meet as one decoded key.
    const std::vector<QByteArray> keys = {"a", "b", "a", "", "&lt;", "\xff", "\xfe", "\xef\xbf\xbd", "k<!-- -->2", "<![CDATA[b]]>"};
    // The empty entries are weights: three gaps in seven get nothing at all.
    const std::vector<QByteArray> between = {"", "", "", " ", "\n\t", "<!-- c -->", "<?pi x?>"};
    // Fragments that break the structure when they land in the middle of a document: half a
    // comment, a stray bracket, an end tag with no start.
    const std::vector<QByteArray> splices = {"<", ">", "/", "&", ";", "\"", "<!--", "-->", "]]>", "</dict>", "</array>",
                                             "<key>x</key>", "</plist>", "<plist>", "<dict>", "<array>"};
    // The fixed seed makes a failure repeatable. Every choice below draws from this one generator,
    // so adding an entry to a list or one more draw changes the documents that follow.
    std::mt19937 random(74);
    // The list must not be empty, since its size is the divisor.
    const auto pick = [&](const std::vector<QByteArray> &from) { return from[random() % from.size()]; };
    // A std::function rather than auto, because the lambda calls itself by this name.
    std::function<QByteArray(int)> value = [&](int depth) -> QByteArray {
        // Of the eight kinds, 0 to 4 give a leaf, 5 and 6 a dictionary and 7 an array.
        const unsigned kind = random() % 8;
        // The depth test ends the recursion: containers are opened at depths 0 to 3, and a value
        // asked for at depth 4 is a leaf whatever kind was drawn.
        if (depth > 3 || kind < 5)
            return pick(leaves);
        const bool dict = kind == 5 || kind == 6;
        QByteArray text = dict ? "<dict>" : "<array>";
        // The count is drawn once, in the initialiser, and gives 0 to 4 children, so empty
        // containers written with both tags occur too.
        for (int count = int(random() % 5); count > 0; --count) {
            text += pick(between);
            // One child in eight of a dictionary goes without a key, which makes documents that
            // are balanced but may have to be refused. For an array the && stops before the draw.
            if (dict && random() % 8)
                text += "<key>" + pick(keys) + "</key>" + pick(between);
            text += value(depth + 1);
        }
        return text + (dict ? "</dict>" : "</array>");
    };
    int read = 0;
    for (int round = 0; round < 20000; ++round) {
        // One round in three has no XML declaration, so that form is covered as well.
        QByteArray document = (round % 3 ? "<?xml version=\"1.0\"?>\n<plist version=\"1.0\">" : "<plist>") + value(0)
                                        + pick(between) + "</plist>";
        // Every fourth round is damaged, by one to three changes; the others stay as generated,
        // with their tags balanced.
        for (int change = round % 4 ? 0 : 1 + int(random() % 3); change > 0; --change) {
            // The document cannot be empty here, so the remainder is defined. The shortest one is
            // <plist><key/></plist>, 21 bytes, and at most two earlier changes have each removed
            // no more than 5.
            const qsizetype at = qsizetype(random() % quint32(document.size()));
            const qsizetype length = qsizetype(random() % 6);
            switch (random() % 3) {
            case 0:
                // A length that runs past the end removes just what is left, so at and length need
                // no further check.
                document.remove(at, length);
                break;
            case 1:
                // Writes a short stretch twice. mid returns a separate array, so the insertion
                // does not read from the bytes it is moving.
                document.insert(at, document.mid(at, length));
                break;
            default:
                document.insert(at, pick(splices));
            }
        }
        const QVariant ours = PropertyList::fromData(document);
        const QVariant library = PropertyListLibrary::read(document);
        // Counts the documents the library accepts, to be checked once the loop is over.
        read += library.isValid();
        // ASSERT, unlike the table's EXPECT, stops at the first difference: one document is enough
        // to work from, and a single fault could otherwise print thousands.
        ASSERT_TRUE(sameTree(ours, library, true)) << document.toStdString() << "\n ours:    " << shown(ours) << "\n library: " << shown(library);
    }
    // Most documents are read, some refused.
    EXPECT_GT(read, 10000);
    // These two bounds test the generator, not the reader. If nearly every document were refused,
    // or none were, the comparisons above would pass while showing little.
    EXPECT_LT(read, 20000);
}

// Where the library reads a document wrongly, the reader does not follow.
TEST(PropertyListXmlReader, DepartsFromTheLibraryWhereItReadsWrongly)
{
    // A NUL byte: the library padded the rest of the text with NULs.
    QString error;
    // The length is given because the constructor would otherwise stop at the NUL and drop the
    // rest: 8 bytes of start tag, 3 of text and 9 of end tag make 20.
    const QByteArray nul = inPlist(QByteArray("<string>a\0b</string>", 20));
    // The library's result is pinned as well: three characters, with the b after the NUL turned
    // into another NUL. If the library ever reads this differently, the test says so.
    EXPECT_EQ(PropertyListLibrary::read(nul).toString(), QString::fromUtf8("a\0\0", 3));
    EXPECT_FALSE(PropertyList::fromData(nul, &error).isValid());
    // Only the word is looked for, so that the rest of the message may change.
    EXPECT_TRUE(error.contains(QLatin1String("NUL"))) << error.toStdString();

    // A date past 2069 (the far future some programs write) read as 1932;
    // it is the last date the format holds, as the writer clamps it.
    const QByteArray late = inPlist("<array><date>2069-01-19T03:14:08Z</date><date>4001-01-01T00:00:00Z</date>"
                                    "<date>1900-01-01T00:00:00Z</date></array>");
    // The two ends of a signed 32-bit count of seconds from the start of 2001: this is 2^31
    // seconds before it, and the next is 2^31 - 1 after it.
    const QDateTime first = listDate(1932, 12, 13, 20, 45, 52);
    const QDateTime last = listDate(2069, 1, 19, 3, 14, 7);
    // The first date is one second past the upper end, the second is far past it and the third is
    // before the lower end; the library gives the lower end for all three.
    EXPECT_EQ(PropertyListLibrary::read(late).toList(), (QVariantList{first, first, first}));
    // The reader keeps to the nearer end instead, so the two late dates become the last one and
    // 1900 becomes the first, where it agrees with the library.
    EXPECT_EQ(PropertyList::fromData(late).toList(), (QVariantList{last, last, first}));
}

// What the writer writes reads back the same through either reader.
TEST(PropertyListXmlReader, ReadsTheWritersOutputAsTheLibraryDoes)
{
    // Thousands of entries, with <, & and > in every key, so the writer has to escape each of them
    // and both readers have to undo it.
    QVariantMap sizes;
    for (int index = 0; index < 5000; ++index)
        sizes.insert(QStringLiteral("/home/someone/file %1 <&>.txt").arg(index), qlonglong(index) * 4099);
    // One value of each other kind the writer is tried with here. QString() is a null string and
    // may come back merely empty; Qt compares the two as equal, so the last check still holds.
    const QVariantMap value{{"sizes", sizes},
                            {"list", QVariantList{1.5, QByteArray(300, 'x'), listDate(2020, 2, 29, 12, 0, 0), true, QString()}},
                            {"empty", QVariantMap()}};
    const QByteArray xml = PropertyList::toXml(value);
    // Agreement alone would also hold if both readers refused the text or lost the same entry; the
    // comparison with the original value below rules that out.
    EXPECT_TRUE(sameTree(PropertyList::fromData(xml), PropertyListLibrary::read(xml)));
    EXPECT_EQ(PropertyList::fromData(xml), value);
}
