// The events reader of the web services' XML replies: which element names
// report what, the order of the reports, what stays from one document to
// the next, and the bounds past which a reply is refused.
#include "CommonSources/AppModels/TravineEventsXMLParser.h"

#include <gtest/gtest.h>

namespace {

// Records every report in order, as "data:<k=v,...>", "list:<n>" and
// "error".
class XMLEvents : public TravineEventsXMLParserDelegate
{
public:
    // QVariantMap iterates in key order, not in document order, so the text is predictable:
    // res="SUCCESS" desc="x" is recorded as "desc=x,res=SUCCESS".
    void parsedData(const QVariantMap &data) override
    {
        QStringList pairs;
        for (auto it = data.cbegin(); it != data.cend(); ++it)
            pairs << it.key() + QLatin1Char('=') + it.value().toString();
        events << QStringLiteral("data:") + pairs.join(QLatin1Char(','));
    }
    // The event holds only the count; the list itself is kept for tests that look inside, and each
    // report replaces the one before.
    void parsedListingOutput(const QVariantList &list) override
    {
        events << QStringLiteral("list:%1").arg(list.size());
        items = list;
    }
    void parseError(const QString &, const QByteArray &data) override
    {
        events << QStringLiteral("error");
        errorData = data;
    }
    QStringList events;
    QVariantList items;
    QByteArray errorData;
};

// A delegate that offers parsedData alone.
class XMLDataOnly : public TravineEventsXMLParserDelegate
{
public:
    // Compiles only because the base class gives the other two callbacks a body, so a delegate may
    // leave them out.
    void parsedData(const QVariantMap &) override { ++reports; }
    int reports = 0;
};

} // namespace

TEST(TravineEventsXMLParser, EachReplyElementReportsAsItsNameSays)
{
    const struct
    {
        const char *name;
        const char *xml;
        // The exact sequence expected. A tree reports its own attributes before its list, and a
        // root without attributes still reports an empty set, to which the nested login adds
        // nothing. Reports already made are not withdrawn when the reply breaks later: the
        // cut-short case delivers a=1 and an empty list, then the error, so a delegate must cope
        // with an error after data.
        QStringList events;
    } cases[] = {
        {"tree with items", "<tree message=\"SUCCESS\">\n<item a=\"1\"/>\n<item b=\"2\"/>\n</tree>",
         {QStringLiteral("data:message=SUCCESS"), QStringLiteral("list:2")}},
        {"root without attributes", "<root><login message=\"SUCCESS\"/></root>", {QStringLiteral("data:")}},
        {"accountconfigure", "<accountconfigure res=\"SUCCESS\" desc=\"x\"/>", {QStringLiteral("data:desc=x,res=SUCCESS")}},
        {"notification lists only", "<notification><message1 TITLE=\"t\"/></notification>", {QStringLiteral("list:1")}},
        {"other names report nothing", "<login message=\"SUCCESS\"/>", {}},
        {"names are exact", "<Tree message=\"SUCCESS\"></Tree>", {}},
        {"not XML", "Not Found", {QStringLiteral("error")}},
        {"cut short after a report", "<tree a=\"1\"></tree><x", {QStringLiteral("data:a=1"), QStringLiteral("list:0"), QStringLiteral("error")}},
        {"empty reply", "", {QStringLiteral("error")}},
    };
    for (const auto &c : cases) {
        // A new parser for each case, because items carry over from one document to the next
        // within the same parser.
        TravineEventsXMLParser parser;
        XMLEvents recorder;
        parser.setDelegate(&recorder);
        parser.parseXMLFile(QByteArray(c.xml));
        EXPECT_EQ(recorder.events, c.events) << c.name << ": " << qPrintable(recorder.events.join(QLatin1Char(' ')));
    }
}

TEST(TravineEventsXMLParser, ItemsHoldAttributeSetsAndTextsInDocumentOrder)
{
    TravineEventsXMLParser parser;
    XMLEvents recorder;
    parser.setDelegate(&recorder);
    parser.parseXMLFile("<tree n=\"1\">\n  <item resname=\"a\"/>\n  <item>text</item>\n</tree>");
    // The first item adds one entry and the second adds two, its attributes and its text, which
    // makes 3. The line breaks between the elements add nothing, nor does the tree's own n="1".
    ASSERT_EQ(recorder.items.size(), 3);
    EXPECT_EQ(recorder.items.at(0).toMap().value(QStringLiteral("resname")).toString(), QStringLiteral("a"));
    // An item without attributes adds its empty set, then its text.
    EXPECT_TRUE(recorder.items.at(1).toMap().isEmpty());
    // A text is stored under the name of the element that holds it.
    EXPECT_EQ(recorder.items.at(2).toMap(), (QVariantMap{{QStringLiteral("item"), QStringLiteral("text")}}));
}

TEST(TravineEventsXMLParser, TheListAndTheReplyStayUntilReset)
{
    TravineEventsXMLParser parser;
    XMLEvents recorder;
    parser.setDelegate(&recorder);
    parser.parseXMLFile("<tree a=\"1\"><item x=\"1\"/></tree>");
    parser.parseXMLFile("<tree><item y=\"2\"/></tree>");
    // The second document adds to the list of the first: x=1 stays and y=2 joins it. Callers that
    // want one reply's items alone must call resetArray() in between.
    EXPECT_EQ(recorder.items.size(), 2);
    parser.resetArray();
    // This reply has no items of its own, so anything still in the list would be left from before
    // the reset; a=1 must be gone from the data as well.
    parser.parseXMLFile("<root b=\"2\"/>");
    EXPECT_TRUE(parser.items().isEmpty());
    EXPECT_EQ(parser.data(), (QVariantMap{{QStringLiteral("b"), QStringLiteral("2")}}));
}

TEST(TravineEventsXMLParser, ADelegateWithoutTheListHearsOnlyTheReply)
{
    TravineEventsXMLParser parser;
    XMLDataOnly delegate;
    parser.setDelegate(&delegate);
    parser.parseXMLFile("<tree a=\"1\"><item/></tree>");
    parser.parseXMLFile("<notification><message1 t=\"x\"/></notification>");
    parser.parseXMLFile("<broken");
    // Only the tree counts. The notification reports nothing but a list and the broken reply
    // nothing but an error, and both end in the base class without harm.
    EXPECT_EQ(delegate.reports, 1);
}

TEST(TravineEventsXMLParser, RepliesPastABoundAreRefusedWithAnError)
{
    QByteArray deep;
    // With <= the loop runs once more than the bound, the smallest excess; the item loop below
    // does the same.
    for (int i = 0; i <= TravineEventsXMLParser::kMaximumDepth; ++i)
        deep += "<a>";
    QByteArray many = "<tree>";
    for (qsizetype i = 0; i <= TravineEventsXMLParser::kMaximumItems; ++i)
        many += "<item/>";
    many += "</tree>";
    QByteArray big = "<root a=\"";
    // The value alone fills the byte limit, so the markup around it takes the reply past it.
    big += QByteArray(TravineEventsXMLParser::kMaximumBytes, 'x');
    big += "\"/>";
    // Far below the byte limit as sent, yet its two references would expand to 16 characters.
    // Entities let a small reply grow after its size was checked, so the declaration itself must
    // be refused.
    const QByteArray entities = "<!DOCTYPE r [<!ENTITY e \"xxxxxxxx\">]><root a=\"&e;&e;\"/>";
    const struct
    {
        const char *name;
        QByteArray xml;
    } cases[] = {{"nested too deep", deep}, {"too many items", many}, {"too large", big}, {"a document type", entities}};
    for (const auto &c : cases) {
        TravineEventsXMLParser parser;
        XMLEvents recorder;
        parser.setDelegate(&recorder);
        parser.parseXMLFile(c.xml);
        // Stops here on an empty list, since last() needs at least one element.
        ASSERT_FALSE(recorder.events.isEmpty()) << c.name;
        EXPECT_EQ(recorder.events.last(), QStringLiteral("error")) << c.name;
        // The error has to come last, but other reports may precede it, such as the data of the
        // tree. The oversized list must not be among them.
        EXPECT_FALSE(recorder.events.contains(QStringLiteral("list:%1").arg(TravineEventsXMLParser::kMaximumItems + 1))) << c.name;
        // The error hands over the reply at its full length, even when it was refused for its
        // size.
        EXPECT_EQ(recorder.errorData.size(), c.xml.size()) << c.name;
    }
}
