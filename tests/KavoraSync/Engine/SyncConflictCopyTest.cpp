/*
 * Checks how a conflict copy is named: computer name and time go in before the last extension, and
 * the folder stays the same. The computer name is first made fit for a file name. Dots in folder
 * names, at the start or at the end of a name begin no extension.
 */
#include "KavoraSync/Engine/SyncConflictCopy.h"

#include <gtest/gtest.h>

namespace {

// Single-digit parts show that each is padded to two digits.
const QDateTime kWhen(QDate(2026, 3, 7), QTime(9, 5, 4));

} // namespace

TEST(SyncConflictCopy, TheMarkGoesBeforeTheLastExtensionInTheFilesOwnFolder)
{
    const struct
    {
        const char *file;
        // Zero adds nothing; 2 is written after the time.
        int number;
        const char *copy;
    } cases[] = {
        {"/shared.txt", 0, "/shared (conflict Desk 2026-03-07 09-05-04).txt"},
        {"/Docs/report.final.pdf", 0, "/Docs/report.final (conflict Desk 2026-03-07 09-05-04).pdf"},
        {"/Docs/Makefile", 0, "/Docs/Makefile (conflict Desk 2026-03-07 09-05-04)"},
        {"/.profile", 0, "/.profile (conflict Desk 2026-03-07 09-05-04)"},
        {"/v1.2/notes", 0, "/v1.2/notes (conflict Desk 2026-03-07 09-05-04)"},
        {"/trailing.", 0, "/trailing. (conflict Desk 2026-03-07 09-05-04)"},
        {"/shared.txt", 2, "/shared (conflict Desk 2026-03-07 09-05-04 2).txt"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(SyncConflictCopy::name(QString::fromUtf8(c.file), QStringLiteral("Desk"), kWhen, c.number).toStdString(),
                  c.copy);
    }
}

TEST(SyncConflictCopy, AComputerNameNeverAddsAFolderOrAControlCharacter)
{
    // The slash and the line break each become a hyphen.
    EXPECT_EQ(SyncConflictCopy::computerPart(QStringLiteral("Ann's/Laptop\n")), QStringLiteral("Ann's-Laptop-"));
    // A blank name falls back to a fixed word.
    EXPECT_EQ(SyncConflictCopy::computerPart(QStringLiteral("  ")), QStringLiteral("computer"));
    EXPECT_EQ(SyncConflictCopy::computerPart(QStringLiteral("Büro PC")), QStringLiteral("Büro PC"));
}
