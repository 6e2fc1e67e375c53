// The check scripts/test runs before the build: a status note in a comment
// of the programs' sources fails it, named by file and line; the same words
// in code, in tests or in the README do not.
#include "Platform/ChildProcess.h"
#include "tests/Support/TempRoot.h"

#include <gtest/gtest.h>

namespace {

ChildProcess::Result check(const QString &tree)
{
    return ChildProcess::run({QStringLiteral("/bin/bash"), sourceFile(QStringLiteral("scripts/check-status-notes")), tree},
                             30000);
}

} // namespace

TEST(Layering, StatusNotesInSourceCommentsFailTheCheckByFileAndLine)
{
    const struct
    {
        const char *file;
        QByteArray text;
        const char *reported; // empty when the file passes
    } cases[] = {
        {"KavoraDaemon/Core/Planted.h", "#pragma once\n\n// Does nothing yet: the owner is missing.\nvoid f();\n",
         "KavoraDaemon/Core/Planted.h:3:"},
        {"Kavora/Shell/Later.cpp", "int a;\nint b; // versions come later\n", "Kavora/Shell/Later.cpp:2:"},
        {"CommonSources/Utility/Split.h", "// Requests of this kind are entry points that do\n//   nothing yet.\n",
         "CommonSources/Utility/Split.h:1:"},
        {"Platform/Block.cpp", "/*\n * The owner comes later.\n */\n", "Platform/Block.cpp:2:"},
        {"KavoraSync/Engine/Fine.cpp", "// A disk mounted after this is no drive.\nint x = 1;\n", ""},
        // Not a comment, not a product folder, not a source file.
        {"KavoraMonitor/Text.cpp", "const char *t = \"does nothing yet\";\n", ""},
        {"tests/Kavora/SomeTest.cpp", "// does nothing yet\n", ""},
        {"Kavora/notes.txt", "does nothing yet\n", ""},
    };
    for (const auto &c : cases) {
        TempRoot root;
        root.writeFile(QString::fromLatin1(c.file), c.text);
        const ChildProcess::Result result = check(root.path());
        ASSERT_TRUE(result.started) << result.error.toStdString();
        const bool planted = *c.reported != '\0';
        EXPECT_EQ(result.exitCode, planted ? 1 : 0) << c.file << ": " << result.standardError.constData();
        if (planted)
            EXPECT_TRUE(result.standardError.contains(c.reported)) << c.file << ": " << result.standardError.constData();
    }
}

TEST(Layering, TheProgramsSourcesCarryNoStatusNotes)
{
    const ChildProcess::Result result = check(sourceFile(QString()));
    ASSERT_TRUE(result.started) << result.error.toStdString();
    EXPECT_EQ(result.exitCode, 0) << result.standardError.constData();
}
