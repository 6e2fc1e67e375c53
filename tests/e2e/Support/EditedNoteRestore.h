#pragma once
// A restore over a note edited since its backup, as each answer to the
// restore page's question has it, checked the same way on every road that
// restores (from the account, from a drive): the note keeps the edit unless
// replaced, a kept-both copy lies beside it under the clear name with the
// backed-up bytes and the user as owner, and the completion counts what
// became of it. Header only, for the daemon's end-to-end tests.
#include "tests/Support/TestFiles.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QVariantMap>

#include <gtest/gtest.h>

#include <sys/types.h>

struct EditedNoteCase
{
    const char *choice; // nullptr: none in the request
    QByteArray note;    // what the note holds afterwards
    int beside, replaced, kept, skipped;
    int restored; // of the note: 1 unless skipped
};

inline const QList<EditedNoteCase> &editedNoteCases()
{
    static const QList<EditedNoteCase> cases = {
        {nullptr, "edited after the backup", 1, 0, 1, 0, 1},
        {"replace", "as it was backed up", 0, 1, 0, 0, 1},
        {"skip", "edited after the backup", 0, 0, 0, 1, 0},
    };
    return cases;
}

// The restored copies an earlier case left beside the note go.
inline void removeCopiesBesideTheNote(const QString &notes)
{
    for (const QString &name : QDir(notes).entryList({QStringLiteral("note (restored*")}, QDir::Files))
        QFile::remove(notes + QLatin1Char('/') + name);
}

// What the folder of the note (notes/note.txt) holds afterwards.
inline void expectEditedNoteFiles(const EditedNoteCase &c, const QString &notes, uid_t owner)
{
    const auto contentOf = [](const QString &path) { return TestFiles::readOrMissing(path); };
    const QString note = notes + QStringLiteral("/note.txt");
    EXPECT_EQ(contentOf(note), c.note);
    EXPECT_EQ(QFileInfo(note).ownerId(), owner);
    const QStringList beside = QDir(notes).entryList({QStringLiteral("note (restored *).txt")}, QDir::Files);
    ASSERT_EQ(beside.size(), c.beside) << QDir(notes).entryList(QDir::Files | QDir::Hidden).join(QLatin1Char(' ')).toStdString();
    if (c.beside) {
        EXPECT_EQ(contentOf(notes + QLatin1Char('/') + beside.constFirst()), QByteArray("as it was backed up"));
        EXPECT_EQ(QFileInfo(notes + QLatin1Char('/') + beside.constFirst()).ownerId(), owner);
    }
}

// The note as above; otherRestored counts the files besides the note the
// restore brought back, and one unchanged file was there already.
inline void expectEditedNoteOutcome(const EditedNoteCase &c, const QString &notes, const QVariantMap &stats, int otherRestored,
                                    uid_t owner)
{
    expectEditedNoteFiles(c, notes, owner);
    EXPECT_EQ(stats.value(QStringLiteral("fileCountSyncForEngine")).toInt(), 1) << "the unchanged file";
    EXPECT_EQ(stats.value(QStringLiteral("fileCountSuccessForEngine")).toInt(), c.restored + otherRestored);
    EXPECT_EQ(stats.value(QStringLiteral("fileCountReplacedForEngine")).toInt(), c.replaced);
    EXPECT_EQ(stats.value(QStringLiteral("fileCountKeptBothForEngine")).toInt(), c.kept);
    EXPECT_EQ(stats.value(QStringLiteral("fileCountSkippedForEngine")).toInt(), c.skipped);
    EXPECT_FALSE(stats.contains(QStringLiteral("fileCountFailureForEngine")));
}
