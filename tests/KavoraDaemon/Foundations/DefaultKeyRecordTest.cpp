// Root's record of which accounts encrypt with the default key: what a
// verified sign-in reply says goes in, and only a record root owns alone
// is believed.
#include "KavoraDaemon/Foundations/KVDefaultKeyRecord.h"
#include "Platform/PropertyList.h"
#include "tests/Support/TempRoot.h"

#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

const QString kKeyAccount = QStringLiteral("acc");

TEST(DefaultKeyRecord, TheServicesEncryptionTypeDecides)
{
    struct Case
    {
        const char *enctype; // nullptr: the reply names none
        bool defaultKey;
    };
    const Case cases[] = {{"DEFAULT", true}, {"PRIVATE", false}, {"private", false}, {"default", true}, {nullptr, false}};
    for (const Case &item : cases) {
        TempRoot root;
        QVariantMap reply{{QStringLiteral("message"), QStringLiteral("SUCCESS")}};
        if (item.enctype)
            reply.insert(QStringLiteral("enctype"), QString::fromLatin1(item.enctype));
        EXPECT_EQ(KVDefaultKeyRecord::recordFromReply(kKeyAccount, reply), QString()) << item.enctype;
        EXPECT_EQ(KVDefaultKeyRecord::isDefaultKeySetForUser(kKeyAccount), item.defaultKey) << item.enctype;
        EXPECT_EQ(QFileInfo::exists(KVDefaultKeyRecord::path(kKeyAccount)), item.enctype != nullptr) << item.enctype;
    }
}

// An account whose type changes is recorded anew; a reply naming none
// keeps the last word, and another account's record stays its own.
TEST(DefaultKeyRecord, ALaterReplyReplacesTheTypeAndOneWithoutKeepsIt)
{
    TempRoot root;
    ASSERT_EQ(KVDefaultKeyRecord::writeEncTypeForUser(QStringLiteral("DEFAULT"), kKeyAccount), QString());
    ASSERT_EQ(KVDefaultKeyRecord::writeEncTypeForUser(QStringLiteral("PRIVATE"), QStringLiteral("other")), QString());
    EXPECT_TRUE(KVDefaultKeyRecord::isDefaultKeySetForUser(kKeyAccount));
    EXPECT_FALSE(KVDefaultKeyRecord::isDefaultKeySetForUser(QStringLiteral("other")));
    ASSERT_EQ(KVDefaultKeyRecord::recordFromReply(kKeyAccount, {{QStringLiteral("enctype"), QStringLiteral("PRIVATE")}}), QString());
    EXPECT_FALSE(KVDefaultKeyRecord::isDefaultKeySetForUser(kKeyAccount));
    ASSERT_EQ(KVDefaultKeyRecord::recordFromReply(kKeyAccount, {{QStringLiteral("message"), QStringLiteral("SUCCESS")}}), QString());
    EXPECT_FALSE(KVDefaultKeyRecord::isDefaultKeySetForUser(kKeyAccount));
    EXPECT_FALSE(KVDefaultKeyRecord::isDefaultKeySetForUser(QStringLiteral("other")));
}

// A record others may write, a link at its name, or a name that leaves the
// account folders never says "DEFAULT".
TEST(DefaultKeyRecord, OnlyRootsOwnRecordOfTheNameIsBelieved)
{
    TempRoot root;
    const QString path = KVDefaultKeyRecord::path(kKeyAccount);
    ASSERT_EQ(KVDefaultKeyRecord::writeEncTypeForUser(QStringLiteral("DEFAULT"), kKeyAccount), QString());
    EXPECT_EQ(QFileInfo(path).permissions() & (QFile::ReadOther | QFile::ReadGroup | QFile::WriteOther | QFile::WriteGroup),
              QFile::Permissions());

    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0666), 0);
    EXPECT_FALSE(KVDefaultKeyRecord::isDefaultKeySetForUser(kKeyAccount)) << "a record others may write";

    const QString planted = root.writeFile(QStringLiteral("planted.plist"),
                                           PropertyList::toXml(QVariantMap{{kKeyAccount, QStringLiteral("DEFAULT")}}));
    ASSERT_TRUE(QFile::remove(path));
    ASSERT_TRUE(QFile::link(planted, path));
    EXPECT_FALSE(KVDefaultKeyRecord::isDefaultKeySetForUser(kKeyAccount)) << "a link at the record";
    EXPECT_NE(KVDefaultKeyRecord::writeEncTypeForUser(QStringLiteral("PRIVATE"), kKeyAccount), QString());
    EXPECT_EQ(PropertyList::readFile(planted).toMap().value(kKeyAccount).toString(), QStringLiteral("DEFAULT"))
        << "the link's target is not written through";

    ASSERT_TRUE(QFile::remove(path));
    EXPECT_FALSE(KVDefaultKeyRecord::isDefaultKeySetForUser(QStringLiteral("../acc")));
    EXPECT_NE(KVDefaultKeyRecord::writeEncTypeForUser(QStringLiteral("DEFAULT"), QStringLiteral("../acc")), QString());
    EXPECT_NE(KVDefaultKeyRecord::writeEncTypeForUser(QStringLiteral("NONE"), kKeyAccount), QString());
}

} // namespace
