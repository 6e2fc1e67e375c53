// Renames are joined by cookie however the kernel's notifications fall, and
// no event overtakes another.
#include "KavoraSync/Engine/SyncMovePairing.h"

#include <sys/inotify.h>

#include <gtest/gtest.h>

namespace {

// One notification as the tests hand it to the pairing. Times are plain numbers given by the row,
// so no test sleeps or watches a real folder.
struct Note
{
    quint32 mask;
    // inotify gives both halves of a rename the same cookie; the rows use 0 for notifications that
    // are not part of a move.
    quint32 cookie;
    QString path;
    qint64 atMs;
};

struct PairingCase
{
    const char *name;
    QList<Note> notes;
    // When the last take happens, after the notes are used up. It lets a row reach the end of the
    // wait without another notification.
    qint64 takeAtMs;
    // Gathered over every take of the row, so it checks the order across takes but not which take
    // released an event.
    QStringList expected;
};

QString describe(const SyncFolderEvent &event)
{
    // Indexed by the enum's number, so the order here must match SyncFolderEvent::Kind, and a kind
    // added there needs its name here.
    static const char *const kinds[] = {"Changed", "Created", "Deleted", "Renamed", "Overflow"};
    QString text = QLatin1String(kinds[int(event.kind)]) + QLatin1Char(' ') + event.path;
    if (event.kind == SyncFolderEvent::Kind::Renamed)
        text += QStringLiteral(" -> ") + event.newPath;
    return text;
}

QStringList describe(const QList<SyncFolderEvent> &events)
{
    QStringList texts;
    for (const SyncFolderEvent &event : events)
        texts.append(describe(event));
    return texts;
}

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// PairingCase; without it a failing row is shown as raw bytes.
void PrintTo(const PairingCase &pairingCase, std::ostream *out)
{
    *out << pairingCase.name;
}

class SyncMovePairingTable : public testing::TestWithParam<PairingCase>
{
};

TEST_P(SyncMovePairingTable, EventsComeOutInOrderWithRenamesJoined)
{
    // One pairing serves the whole row, since a first half has to outlive the takes between it and
    // its second half.
    SyncMovePairing pairing;
    QList<SyncFolderEvent> out;
    for (const Note &note : GetParam().notes) {
        pairing.add(note.mask, note.cookie, note.path, note.atMs);
        // Taken after each read, as the watcher does.
        out += pairing.takeReady(note.atMs);
    }
    out += pairing.takeReady(GetParam().takeAtMs);
    EXPECT_EQ(describe(out), GetParam().expected);
}

constexpr qint64 kWait = SyncMovePairing::kWaitMs;

// A rename comes out at the place of its first half. In the first row /r/a leaves at 0 and holds
// back the change of /r/b; cookie 7 returns at 1, so the rename is listed before that change. The
// rows taken at kWait - 1 and kWait pin the boundary: a half noted at 0 still waits at the former
// and is a deletion at the latter, which also frees what queued behind it.
INSTANTIATE_TEST_SUITE_P(
    Orders, SyncMovePairingTable,
    testing::Values(
        PairingCase{"AnotherChangeBetweenTheHalves",
                    {{IN_MOVED_FROM, 7, "/r/a", 0}, {IN_CLOSE_WRITE, 0, "/r/b", 0}, {IN_MOVED_TO, 7, "/r/c", 1}},
                    1,
                    {"Renamed /r/a -> /r/c", "Changed /r/b"}},
        PairingCase{"SecondHalfReadLaterWithinTheWait",
                    {{IN_MOVED_FROM, 7, "/r/a", 0}, {IN_MOVED_TO, 7, "/r/d/a", kWait - 1}},
                    kWait - 1,
                    {"Renamed /r/a -> /r/d/a"}},
        PairingCase{"TwoRenamesInterleaved",
                    {{IN_MOVED_FROM, 1, "/r/a", 0},
                     {IN_MOVED_FROM, 2, "/r/b", 0},
                     {IN_MOVED_TO, 2, "/r/b2", 0},
                     {IN_MOVED_TO, 1, "/r/a2", 0}},
                    0,
                    {"Renamed /r/a -> /r/a2", "Renamed /r/b -> /r/b2"}},
        PairingCase{"EventsBehindAWaitingHalfWaitToo",
                    {{IN_MOVED_FROM, 3, "/r/a", 0}, {IN_CREATE, 0, "/r/n", 1}},
                    kWait - 1,
                    {}},
        PairingCase{"AMoveOutIsADeletionOnceTheWaitEnds",
                    {{IN_MOVED_FROM, 3, "/r/a", 0}, {IN_CREATE, 0, "/r/n", 1}, {IN_DELETE, 0, "/r/n", 2}},
                    kWait,
                    {"Deleted /r/a", "Created /r/n", "Deleted /r/n"}},
        PairingCase{"AMoveInIsACreation",
                    {{IN_MOVED_TO, 9, "/r/in", 0}, {IN_ATTRIB, 0, "/r/in", 0}},
                    0,
                    {"Created /r/in", "Changed /r/in"}},
        PairingCase{"ASecondHalfWithAnotherCookieJoinsNothing",
                    {{IN_MOVED_FROM, 4, "/r/a", 0}, {IN_MOVED_TO, 5, "/r/b", 0}},
                    kWait,
                    {"Deleted /r/a", "Created /r/b"}},
        PairingCase{"NotificationsOfNoInterestAreDropped",
                    {{IN_OPEN, 0, "/r/a", 0}, {IN_ACCESS, 0, "/r/a", 0}, {IN_DELETE | IN_ISDIR, 0, "/r/f", 0}},
                    0,
                    {"Deleted /r/f"}}),
    [](const testing::TestParamInfo<PairingCase> &info) { return std::string(info.param.name); });

TEST(SyncMovePairingTest, AnOverflowEndsTheWaitAndFollowsWhatCameBefore)
{
    SyncMovePairing pairing;
    pairing.add(IN_MOVED_FROM, 3, QStringLiteral("/r/a"), 0);
    EXPECT_EQ(pairing.msUntilDeadline(0), int(kWait));
    EXPECT_EQ(pairing.msUntilDeadline(100), int(kWait - 100));
    pairing.overflow(QStringLiteral("/r"));
    // -1 means no half is waiting, even though two events are still there to be taken.
    EXPECT_EQ(pairing.msUntilDeadline(100), -1);
    EXPECT_EQ(describe(pairing.takeReady(100)), QStringList({"Deleted /r/a", "Overflow /r"}));
}

TEST(SyncMovePairingTest, TheDeadlineIsThatOfTheOldestWaitingHalf)
{
    SyncMovePairing pairing;
    EXPECT_EQ(pairing.msUntilDeadline(0), -1);
    pairing.add(IN_MOVED_FROM, 1, QStringLiteral("/r/a"), 0);
    pairing.add(IN_MOVED_FROM, 2, QStringLiteral("/r/b"), 100);
    pairing.add(IN_MOVED_TO, 1, QStringLiteral("/r/a2"), 120);
    // The first has its second half now: the second one's wait counts.
    EXPECT_EQ(pairing.msUntilDeadline(120), int(100 + kWait - 120));
    // A deadline already passed gives 0, not a negative number that could be mistaken for -1.
    // Asking does not end the wait: the take at 120 below still leaves /r/b waiting.
    EXPECT_EQ(pairing.msUntilDeadline(100 + kWait + 5), 0);
    EXPECT_EQ(describe(pairing.takeReady(120)), QStringList({"Renamed /r/a -> /r/a2"}));
    // Noted at 100, so its wait is over at exactly 100 + kWait.
    EXPECT_EQ(describe(pairing.takeReady(100 + kWait)), QStringList({"Deleted /r/b"}));
}

} // namespace
