/*
 * Checks a store of settings kept in a property list file: changes reach the disk, a damaged file
 * reads as empty, and the standard store lies in the user's home below the temporary root. Results
 * are read back through PropertyList or a second store, so values held only in memory would not
 * pass.
 */
#include "Platform/PropertyList.h"
#include "tests/Support/QtPrinters.h"
#include "tests/Support/TempRoot.h"
#include "Platform/UserDefaults.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

TEST(UserDefaults, ChangesAreWrittenThrough)
{
    TempRoot root;
    const QString path = root.filePath("home/u/.config/kavora/Daemon.plist");
    {
        UserDefaults defaults(path);
        EXPECT_TRUE(defaults.dictionary().isEmpty());
        ASSERT_TRUE(defaults.setValue("AppleLanguages", QStringList{"en"}));
        ASSERT_TRUE(defaults.setValue("Count", 3));
        ASSERT_TRUE(defaults.remove("Count"));
    }
    // The string list comes back as a plain list of values, since a property list knows just
    // arrays.
    const QVariantMap expected{{"AppleLanguages", QVariantList{"en"}}};
    EXPECT_EQ(PropertyList::readFile(path).toMap(), expected);
    UserDefaults again(path);
    EXPECT_EQ(again.value("AppleLanguages").toList(), QVariantList{"en"});
    EXPECT_FALSE(again.value("Count").isValid());
}

TEST(UserDefaults, CorruptFileStartsEmptyAndIsKeptUntilAChange)
{
    TempRoot root;
    const QString path = root.writeFile("defaults.plist", "not a plist");
    UserDefaults defaults(path);
    EXPECT_TRUE(defaults.dictionary().isEmpty());
    // Opening and reading the store must leave the damaged bytes alone. The first change then
    // replaces the whole file, which holds nothing but the new key.
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), "not a plist");
    file.close();
    EXPECT_TRUE(defaults.setValue("k", true));
    EXPECT_EQ(PropertyList::readFile(path).toMap(), (QVariantMap{{"k", true}}));
}

TEST(UserDefaults, StandardStoreLivesInTheRootedHome)
{
    TempRoot root;
    const passwd *self = getpwuid(geteuid());
    ASSERT_NE(self, nullptr);
    const QString expected = root.path() + QString::fromLocal8Bit(self->pw_dir) + "/.config/kavora/"
                             + QCoreApplication::applicationName() + ".plist";
    EXPECT_EQ(UserDefaults::standardUserDefaults()->path(), expected);
    EXPECT_EQ(UserDefaults::standardUserDefaults(), UserDefaults::standardUserDefaults());
}
