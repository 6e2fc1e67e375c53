// The sync engine's message ids, resolved to the texts the monitor shows.
#include "CommonSources/MonitorMessages/MonitorMessages.h"

#include "tests/Support/QtPrinters.h"
#include "CommonSources/Utility/TRLocalizedString.h"

#include <gtest/gtest.h>

namespace {

// Checks how MonitorMessages turns the engine's lines into the texts a user reads. A line is split
// at "||" into an id and its fields, the id and the number of fields make the key, and the fields
// fill the "%@" marks of the text found under it. The first test uses this small table so that
// each rule shows by itself; the others use the built-in table, which follows the language set at
// the time. That language is shared by the whole process, so the last test sets it back to
// English.
const QHash<QString, QString> kTable = {
    {QStringLiteral("T1001"), QStringLiteral("All files are up to date")},
    {QStringLiteral("T1002-2"), QStringLiteral("Uploading %@ file(s): %@")},
    {QStringLiteral("T1012"), QStringLiteral("No network connectivity")},
    {QStringLiteral("N1034-2"), QStringLiteral("%@ was %@")},
    {QStringLiteral("A||B||C||D||E||F"), QStringLiteral("looked up whole")},
};

struct Case
{
    const char *text;
    const char *expected;
};

} // namespace

TEST(MonitorMessages, IdsResolveByTheirFieldCountAndOtherTextsComeBackUnchanged)
{
    // In "T1002||3||report.pdf" two fields follow the id, so the key is "T1002-2", and 3 and
    // report.pdf fill its two marks in turn. A resolved line ends with a line break, apart from
    // T1001 alone, while a text that is not resolved gets nothing added.
    const Case cases[] = {
        // Alone, T1001 has no line break after it.
        {"T1001", "All files are up to date"},
        {"T1002||3||report.pdf", "Uploading 3 file(s): report.pdf\n"},
        {"T1012", "No network connectivity\n"},
        {"N1034||a.txt||added::/docs/a.txt", "a.txt was added\n::/home/alice/Devar Ereze/docs/a.txt"},
        {"T1002||2||x\nT1012", "Uploading 2 file(s): x\nNo network connectivity\n"},
        // Names that are not ids, or ids the table lacks, stay as they came.
        {"ShowDesktopNotification", "ShowDesktopNotification"},
        {"T1099", "T1099"},
        {"T1099||1", "T1099||1"},
        {"A plain sentence from the engine", "A plain sentence from the engine"},
        // Six or more parts are not fields: the whole line is the key.
        {"A||B||C||D||E||F", "looked up whole\n"},
    };
    for (const Case &entry : cases)
        EXPECT_EQ(MonitorMessages::GetMessageforID(QString::fromUtf8(entry.text), QStringLiteral("/home/alice/Devar Ereze"),
                                                   kTable),
                  QString::fromUtf8(entry.expected))
            << entry.text;
}

TEST(MonitorMessages, TheBuiltInTableHasATextForEveryIdTheEngineSends)
{
    const QHash<QString, QString> table = MonitorMessages::builtInTable();
    // A number after the dash is the count of fields, so an id that comes with different counts
    // needs an entry for each, as T1005 does.
    const char *keys[] = {"T1001", "T1002",   "T1002-1", "T1002-2", "T1002-3", "T1003",   "T1004",   "T1005",
                          "T1005-1", "T1005-2", "T1005-3", "T1006", "T1007",   "T1008",   "T1009",   "T1010",
                          "T1012", "T1014",   "T1015",   "T1016",   "T1017",   "T1018",   "T1019",   "T1020",
                          "T1021", "T1022",   "N1002-1", "N1005-1", "N1006-1", "N1024-2", "N1025-1", "N1003-1",
                          "N1007-2", "N1031-1", "N1032-3", "N1033-3", "N1034-2", "N1011",   "N1012",   "N1020-1",
                          "N1022", "N1023",   "N1028",   "N1029",   "N1030",   "N1035-2", "N1036"};
    // Looking up a missing key gives an empty string, so this one check catches both an absent
    // entry and a blank one.
    for (const char *key : keys)
        EXPECT_FALSE(table.value(QString::fromLatin1(key)).isEmpty()) << key;
    EXPECT_EQ(table.value(QStringLiteral("N1032-3")).count(QLatin1String("%@")), 3);
}

// Each language's table stands in for every English text with as many
// fields, so a sync message never shows an id nor loses a file name.
TEST(MonitorMessages, EachLanguageHasItsOwnTextForEveryIdWithTheSameFields)
{
    TRLocalizedStringResource::setLanguage(QStringLiteral("en"));
    // Kept as a copy, because builtInTable() answers in another language once the loop below has
    // changed it.
    const QHash<QString, QString> english = MonitorMessages::builtInTable();
    const struct
    {
        const char *language;
        const char *upToDate;
        const char *uploading;
    } cases[] = {{"fr", "Tous les fichiers sont à jour", "Envoi de 3 fichier(s) : report.pdf"},
                 {"de", "Alle Dateien sind aktuell", "3 Datei(en) werden hochgeladen: report.pdf"},
                 {"es", "Todos los archivos están al día", "Subiendo 3 archivo(s): report.pdf"}};
    for (const auto &c : cases) {
        TRLocalizedStringResource::setLanguage(QString::fromLatin1(c.language));
        const QHash<QString, QString> table = MonitorMessages::builtInTable();
        for (auto it = english.cbegin(); it != english.cend(); ++it) {
            // A text still equal to the English one counts as not translated.
            EXPECT_NE(table.value(it.key()), it.value()) << c.language << " " << qPrintable(it.key());
            // With a mark too few, a field such as the file name would have no place in the text.
            EXPECT_EQ(table.value(it.key()).count(QLatin1String("%@")), it.value().count(QLatin1String("%@")))
                << c.language << " " << qPrintable(it.key());
        }
        EXPECT_EQ(MonitorMessages::GetMessageforID(QStringLiteral("T1001"), QString()), QString::fromUtf8(c.upToDate));
        // The expected texts are written without the line break that a resolved line gets, so it
        // is added here.
        EXPECT_EQ(MonitorMessages::GetMessageforID(QStringLiteral("T1002||3||report.pdf"), QString()),
                  QString::fromUtf8(c.uploading) + QLatin1Char('\n'));
        // The storage note is known for what it is in every language.
        EXPECT_TRUE(MonitorMessages::isQuotaNote(MonitorMessages::GetMessageforID(QStringLiteral("N1011"), QString()))) << c.language;
        // The counterpart to the check above: a test for the storage note that said yes to every
        // note would fail on this one.
        EXPECT_FALSE(MonitorMessages::isQuotaNote(MonitorMessages::GetMessageforID(QStringLiteral("N1023"), QString()))) << c.language;
    }
    // Set back for later tests in the same process; the check after it shows that the next lookup
    // already follows the change.
    TRLocalizedStringResource::setLanguage(QStringLiteral("en"));
    EXPECT_EQ(MonitorMessages::GetMessageforID(QStringLiteral("T1001"), QString()), QStringLiteral("All files are up to date"));
}
