// The answers of a drive's database a local restore search could not let go
// with its user's rights wait for a later close; a user whose rights cannot
// be taken at the close does not leave one more database open with each
// search she starts.
#include "KavoraDaemon/OperationInputs/KavoraKeptSearchAnswers.h"

#include <gtest/gtest.h>

namespace {

// An answer of the database: an open database while it lives.
class OpenAnswer : public KavoraLocalRestoreDatabase::Pieces
{
public:
    OpenAnswer() { ++sOpen; }
    ~OpenAnswer() override { --sOpen; }
    bool next(qsizetype, QVariantList *, QString *) override { return false; }
    static inline int sOpen = 0;
};

TEST(KavoraKeptSearchAnswers, ASearchWhoseCloseCannotTakeHerRightsLeavesNoMoreThanOneDatabaseOpen)
{
    bool rightsTaken = false;
    KavoraKeptSearchAnswers answers([&rightsTaken](const KVProfileAccess &, const std::function<void()> &work) {
        if (rightsTaken)
            work();
        return rightsTaken;
    });
    const KVProfileAccess hers = KVProfileAccess::forUser(QStringLiteral("nobody"));
    const KVProfileAccess his = KVProfileAccess::forUser(QStringLiteral("root"));
    ASSERT_NE(hers.uid(), his.uid());

    int refused = 0;
    for (int request = 0; request < 64; ++request) {
        QString why;
        if (!answers.admits(hers, &why)) {
            ++refused;
            EXPECT_TRUE(why.contains(QLatin1String("still open"))) << qPrintable(why);
            continue;
        }
        answers.letGo(hers, std::make_unique<OpenAnswer>());
    }
    EXPECT_EQ(OpenAnswer::sOpen, 1);
    EXPECT_EQ(answers.keptCount(), 1u);
    EXPECT_EQ(refused, 63);

    // Another user's searches go on meanwhile.
    QString why;
    EXPECT_TRUE(answers.admits(his, &why)) << qPrintable(why);

    // Once her rights can be taken, her kept database is closed and her
    // next search starts.
    rightsTaken = true;
    EXPECT_TRUE(answers.admits(hers, &why)) << qPrintable(why);
    EXPECT_EQ(OpenAnswer::sOpen, 0);
    EXPECT_EQ(answers.keptCount(), 0u);
    answers.letGo(hers, std::make_unique<OpenAnswer>());
    EXPECT_EQ(OpenAnswer::sOpen, 0) << "closed at once with her rights";
}

} // namespace
