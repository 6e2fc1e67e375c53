#include "KavoraDaemon/OperationInputs/KavoraRestorePaths.h"
#include "tests/Support/QtPrinters.h"

#include <QDir>

#include <gtest/gtest.h>

TEST(RestorePaths, ReportedNamesCompareWithListedLines)
{
    for (const auto &[listed, reported] :
         {std::pair{"/tree//a/b.txt", "tree/a/b.txt"}, std::pair{"/d/report.txt_TRVER007", "[d/report.txt]"},
          std::pair{"/home/u/x y.txt", "\"home/u/x y.txt\""}}) {
        EXPECT_EQ(KavoraRestorePaths::comparableName(QLatin1String(listed)),
                  KavoraRestorePaths::comparableName(QLatin1String(reported)))
            << listed;
    }
}

TEST(RestorePaths, NamesBelowTheSearchedFolderOnly)
{
    const QString folder = QStringLiteral("/a/tree");
    EXPECT_TRUE(KavoraRestorePaths::refusalReasonBelowFolder(QStringLiteral("/a/tree/x"), folder).isEmpty());
    for (const char *name : {"/a/tree", "/a/treeX/y", "/a/tree/../../etc/passwd", "/etc/passwd", "/a/tree/x\ny"})
        EXPECT_FALSE(KavoraRestorePaths::refusalReasonBelowFolder(QLatin1String(name), folder).isEmpty()) << name;
}

// A name the storage tool decoded from a character reference to U+0000:
// every system call would end the path there, so that "docs/..<NUL>" is the
// destination's own folder and "a<NUL>b" another file, "a".
TEST(RestorePaths, ANameHoldingANulIsRefused)
{
    const QString folder = QStringLiteral("/a/tree");
    const QChar nul(u'\0');
    for (const QString &name : {QStringLiteral("/a/tree/docs/..") + nul, QStringLiteral("/a/tree/a") + nul + QStringLiteral("b"),
                                QStringLiteral("/a/tree/") + nul}) {
        EXPECT_FALSE(KavoraRestorePaths::refusalReason(name).isEmpty()) << name.toStdString();
        EXPECT_FALSE(KavoraRestorePaths::refusalReasonBelowFolder(name, folder).isEmpty()) << name.toStdString();
    }
    EXPECT_TRUE(KavoraRestorePaths::refusalReason(QStringLiteral("/a/tree/a\u0001b")).isEmpty())
        << "a control character a file name can hold stays restorable";
}

TEST(RestorePaths, OlderItemsComeFromTheirPathBelowTheComputersFolder)
{
    for (const auto &[server, original] :
         {std::pair{"/mac/home/a/f.txt", "/home/a/f.txt"}, std::pair{"/BackUp_nightly.3_x/mac/home/a/", "/home/a"},
          std::pair{"/mac", ""}, std::pair{"mac/x", "/x"}}) {
        EXPECT_EQ(KavoraRestorePaths::olderAccountOriginalPath(QLatin1String(server)), QLatin1String(original)) << server;
    }
}

// The mark keeps the folder's own path out of what the restore writes, and
// the written name still compares with the listed line.
TEST(RestorePaths, OlderLinesIntoTheirOwnPlaceKeepOnlyThePathBelowTheFolder)
{
    struct Case
    {
        const char *line;
        const char *folder;
        const char *expected;
    };
    for (const Case &c : {Case{"/mac/home/a/Docs/f", "/home/a", "/mac/home/a/./Docs/f"},
                          Case{"/mac/home/a/Docs/f", "/home/a/", "/mac/home/a/./Docs/f"},
                          Case{"/mac/home/a/f", "/", "/mac/./home/a/f"},
                          Case{"/mac/home/ab/f", "/home/a", "/mac/home/ab/f"},
                          Case{"/mac/home/a", "/home/a", "/mac/home/a"},
                          Case{"/mac/other/f", "/home/a", "/mac/other/f"}}) {
        EXPECT_EQ(KavoraRestorePaths::inOriginalPlaceLine(QLatin1String(c.line), QLatin1String(c.folder)),
                  QLatin1String(c.expected))
            << c.line << " into " << c.folder;
    }
    EXPECT_EQ(KavoraRestorePaths::comparableName(QStringLiteral("/mac/home/a/./Docs/f x")),
              KavoraRestorePaths::comparableName(QStringLiteral("Docs/f x")));
    EXPECT_EQ(KavoraRestorePaths::keptPart(QStringLiteral("/mac/home/a/./Docs/f x")), QStringLiteral("Docs/f x"));
    EXPECT_EQ(KavoraRestorePaths::keptPart(QStringLiteral("/mac/home/a/Docs/f x")), QStringLiteral("/mac/home/a/Docs/f x"));
}

// Every road that names a stored version (a file's version, a folder's
// version by its distance, a snapshot's version) names it the same way.
TEST(RestorePaths, AVersionIsNamedWithAtLeastThreeDigits)
{
    struct Case
    {
        const char *version;
        const char *expected; // "" when the text names no version
    };
    for (const Case &c : {Case{"0", "/d/a.txt_TRVER000"}, Case{"3", "/d/a.txt_TRVER003"}, Case{"9", "/d/a.txt_TRVER009"},
                          Case{"10", "/d/a.txt_TRVER010"}, Case{"12", "/d/a.txt_TRVER012"}, Case{"29", "/d/a.txt_TRVER029"},
                          Case{"99", "/d/a.txt_TRVER099"}, Case{"100", "/d/a.txt_TRVER100"},
                          Case{"1234", "/d/a.txt_TRVER1234"}, Case{" 7 ", "/d/a.txt_TRVER007"}, Case{"", ""},
                          Case{"-", ""}, Case{"-1", ""}, Case{"+5", ""}, Case{"1.5", ""}, Case{"7x", ""}}) {
        EXPECT_EQ(KavoraRestorePaths::versionedName(QStringLiteral("/d/a.txt"), QLatin1String(c.version)),
                  QLatin1String(c.expected))
            << '"' << c.version << '"';
        if (*c.expected) {
            EXPECT_EQ(KavoraRestorePaths::versionedName(QStringLiteral("/d/a.txt"), QString::fromLatin1(c.version).toLongLong()),
                      QLatin1String(c.expected));
            EXPECT_EQ(KavoraRestorePaths::comparableName(QLatin1String(c.expected)), QStringLiteral("d/a.txt")) << c.expected;
        }
    }
}

// The short way for a clean path gives what QDir::cleanPath gives, for clean
// paths and for every form that needs its work.
TEST(RestorePaths, CleaningAPathGivesWhatTheLongWayGives)
{
    for (const char *path : {"", "/", "a", "/home/ann/file.txt", "home/ann", "/a/.hidden", "/a/..b", "/a/b..",
                             "/a/", "a/", "//a", "/a//b", "/a/./b", "/a/../b", "/a/.", "/a/..", "./a", "../a", ".",
                             "..", "/..", "a//", "/a/b/../../.."}) {
        const QString text = QString::fromUtf8(path);
        EXPECT_EQ(KavoraRestorePaths::cleanPath(text), QDir::cleanPath(text)) << path;
    }
}
