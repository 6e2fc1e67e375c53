#include "Platform/InputBounds.h"
#include "tests/Support/QtPrinters.h"

#include <gtest/gtest.h>

// The error text a session keeps grows with every run; what it keeps stays
// within its bound, the cut is said once, and nothing is added after it.
TEST(InputBounds, KeptTextStopsAtItsBoundAndSaysSoOnce)
{
    constexpr qsizetype kLimit = 10;
    const QString cut = QStringLiteral("\nThe error text kept is longer than 10 characters: the rest of it is not kept\n");
    struct Case
    {
        const char *name;
        QStringList texts;
        QString kept;
        bool lastWhole;
    };
    const Case cases[] = {
        {"within the bound", {QStringLiteral("abc"), QStringLiteral("def")}, QStringLiteral("abcdef"), true},
        {"exactly the bound", {QStringLiteral("abcde"), QStringLiteral("fghij")}, QStringLiteral("abcdefghij"), true},
        {"one text past it", {QStringLiteral("abcdefghijkl")}, QStringLiteral("abcdefghij") + cut, false},
        {"runs past it, and after", {QStringLiteral("abcdef"), QStringLiteral("ghijkl"), QStringLiteral("mn")},
         QStringLiteral("abcdefghij") + cut, false},
        {"at the bound, then more", {QStringLiteral("abcdefghij"), QStringLiteral("k")}, QStringLiteral("abcdefghij") + cut, false},
    };
    for (const Case &c : cases) {
        QString kept;
        bool whole = true;
        for (const QString &text : c.texts)
            whole = InputBounds::appendWithin(kept, text, kLimit);
        EXPECT_EQ(kept, c.kept) << c.name;
        EXPECT_EQ(whole, c.lastWhole) << c.name;
    }
}
