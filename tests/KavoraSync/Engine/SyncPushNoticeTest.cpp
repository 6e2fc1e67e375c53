// What a message of the push service asks of the cycle, message by message.
#include "KavoraSync/Engine/SyncPushNotice.h"

#include <gtest/gtest.h>

namespace {

// An unlink message, id 1203, carries a computer's id in its path. Only a path equal to this value
// sets the unlinked flag; machine-8 in the same place asks for a listing and nothing more.
const QString kMachine = QStringLiteral("machine-7");

// The key's spelling is a parameter because it can change the answer: 1002 under "id" brings the
// folder tool tip, under "Id" only the listing. Without namesAccount the TOPIC entry is left out,
// and then even a 1001 asks nothing. The default path is still in its encoded form, as read takes
// it.
QVariantMap message(const char *key, int id, const QString &path = QStringLiteral("%2Fdocs%2Fa.txt"), bool namesAccount = true)
{
    QVariantMap m{{QLatin1String(key), id}, {QStringLiteral("path"), path}};
    if (namesAccount)
        m.insert(QStringLiteral("TOPIC"), QStringLiteral("syncer"));
    return m;
}

// The rows pin the flags as a whole, since one id may set several: 1201 sets accountCancelled and
// listing, 1205 recalculateQuota and listing, while 1202 sets passwordChanged without a listing.
TEST(SyncPushNotice, EachMessageAsksWhatItsIdSays)
{
    const struct
    {
        const char *row;
        QVariantMap message;
        // Handed to read as its last argument. The rows that set it expect nothing at all, not
        // even the unlinked flag for this computer's own id.
        bool rebuilding;
        // keepAlive, unlinked, quota, password, cancelled, listing
        const char *asks;
        // An empty text means no tool tip. A listing can be asked for without one, as for a file
        // in the out-of-box folder.
        QString toolTip;
    } cases[] = {
        {"the keep-alive echo", message("Id", 1), false, "100000", {}},
        {"a file synced up elsewhere", message("id", 1001), false, "000001", QStringLiteral("Performing Sync Down...")},
        {"the same, to an out-of-box folder", message("id", 1001, QStringLiteral("%2FOut+Of+Box%2Fa.txt")), false, "000001", {}},
        {"a deletion", message("ID", 1003), false, "000001", QStringLiteral("Deleting file(s)..")},
        {"a rename", message("id", 1005), false, "000001", QStringLiteral("Renaming file(s)..")},
        {"a version made current", message("id", 1016), false, "000001", QStringLiteral("T1008")},
        {"a dedup change", message("id", 1013), false, "000001", QStringLiteral("T1016")},
        {"a folder made", message("Id", 1008), false, "000001", QStringLiteral("Creating Folder..")},
        {"a folder made, told under its plain key", message("id", 1002), false, "000001", QStringLiteral("Creating Folder..")},
        {"a folder made, 1002 under another key", message("Id", 1002), false, "000001", {}},
        {"a change naming no account", message("id", 1001, QStringLiteral("x"), false), false, "000000", {}},
        {"a change while the record is built again", message("id", 1001), true, "000000", {}},
        {"the quota changed", message("id", 1205), false, "001001", {}},
        {"the quota changed while the record is built again", message("id", 1205), true, "000000", {}},
        {"the password changed on the web", message("id", 1202), false, "000100", {}},
        {"the account cancelled", message("id", 1201), false, "000011", {}},
        {"this computer unlinked", message("id", 1203, kMachine), false, "010001", {}},
        {"another computer unlinked", message("id", 1203, QStringLiteral("machine-8")), false, "000001", {}},
        {"this computer unlinked while the record is built again", message("id", 1203, kMachine), true, "000000", {}},
    };
    for (const auto &c : cases) {
        const SyncPushNotice notice = SyncPushNotice::read(c.message, kMachine, c.rebuilding);
        // The digits must stand in the order given above the asks field. Adding a flag to '0'
        // gives an int, which the braces would refuse to narrow, so each sum is cast to char: a
        // set flag becomes '1'.
        const std::string asks{char('0' + notice.keepAlive), char('0' + notice.unlinked), char('0' + notice.recalculateQuota),
                               char('0' + notice.passwordChanged), char('0' + notice.accountCancelled),
                               char('0' + notice.listing)};
        // Comparing all six digits at once makes a flag set by mistake fail the row just as a
        // missing one does.
        EXPECT_EQ(asks, std::string(c.asks)) << c.row;
        EXPECT_EQ(notice.toolTip, c.toolTip) << c.row;
    }
}

// Two things must hold together: the id is 1001, under whichever of the three key spellings, and
// the UID equals the machine name exactly, case included. The same UID on a deletion (1003) or a
// new folder (1008) does not count.
TEST(SyncPushNotice, OnlyAnUploadNoticeFromThisComputersOwnNameIsItsOwn)
{
    // A null uid leaves the UID key out of the message, which is how the rows without a computer
    // are built. In the last row the machine name is null as well, so two absent names must not
    // pass for a match.
    const auto from = [](const char *key, int id, const QString &uid) {
        QVariantMap m = message(key, id);
        if (!uid.isNull())
            m.insert(QStringLiteral("UID"), uid);
        return m;
    };
    const QString here = QStringLiteral("ComputerA");
    const struct
    {
        const char *row;
        QVariantMap message;
        QString machineName;
        bool own;
    } cases[] = {
        {"this computer's upload", from("Id", 1001, here), here, true},
        {"the same under the plain key", from("id", 1001, here), here, true},
        {"the same under the upper-case key", from("ID", 1001, here), here, true},
        {"another computer's upload", from("Id", 1001, QStringLiteral("ComputerB")), here, false},
        {"a name that only differs in case", from("Id", 1001, QStringLiteral("computera")), here, false},
        {"this computer's deletion", from("Id", 1003, here), here, false},
        {"this computer's new folder", from("Id", 1008, here), here, false},
        {"its keep-alive echo", from("Id", 1, here + QStringLiteral("_Dummy")), here, false},
        {"an upload naming no computer", from("Id", 1001, QString()), here, false},
        {"a computer without a name", from("Id", 1001, QString()), QString(), false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(SyncPushNotice::isOwnUpload(c.message, c.machineName), c.own) << c.row;
}

// Escapes are bytes of UTF-8, so %C3%A9 becomes the one letter é, and a plus sign becomes a space.
// One broken escape voids the whole text: %zz%41 gives nothing, not the A its second half would
// yield.
TEST(SyncPushNotice, APathIsFormDecodedAndABrokenEscapeGivesNothing)
{
    const struct
    {
        QString encoded;
        // A null text here means nothing was decoded. QString compares null and empty as equal, so
        // the test accepts either.
        QString decoded;
    } cases[] = {
        {QStringLiteral("Out+Of+Box"), QStringLiteral("Out Of Box")},
        {QStringLiteral("%2Fdocs%2Fa.txt"), QStringLiteral("/docs/a.txt")},
        {QStringLiteral("caf%C3%A9"), QString::fromUtf8("caf\xc3\xa9")},
        {QStringLiteral("100%"), QString()},
        {QStringLiteral("%4"), QString()},
        {QStringLiteral("%zz%41"), QString()},
        {QString(), QString()},
    };
    for (const auto &c : cases)
        EXPECT_EQ(SyncPushNotice::URLDecode(c.encoded), c.decoded) << c.encoded.toStdString();
}

} // namespace
