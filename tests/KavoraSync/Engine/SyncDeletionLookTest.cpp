#include "KavoraSync/Engine/SyncDeletionLook.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

QVariantMap item(const QString &name, const QString &refId)
{
    return {{QStringLiteral("fname"), name}, {QStringLiteral("ref_id"), refId}};
}

// What a look found, and which of it touches the paths a deletion run is
// about to send: the path itself and what lies below it, never a neighbour
// whose name merely begins alike, and never a copy already deleted.
TEST(SyncDeletionLook, FindsTheCopiesAtOrBelowTheDeletedPathsOnly)
{
    SyncDeletionLook look;
    look.validateFiles(item(QStringLiteral("/Docs/shared.txt"), QStringLiteral("11")), QStringLiteral("4"));
    look.validateFiles(item(QStringLiteral("/Docs2/near.txt"), QStringLiteral("12")), QStringLiteral("4"));
    look.validateFiles(item(QStringLiteral("/Docs/moved in.txt"), QStringLiteral("13")), QStringLiteral("3"));
    look.validateFiles(item(QStringLiteral("/Docs/gone.txt"), QStringLiteral("14")), QStringLiteral("2"));
    look.validateFiles(item(QStringLiteral("/Notes.txt"), QStringLiteral("15")), QStringLiteral("4"));

    using Found = QList<QPair<QString, QString>>;
    const struct
    {
        QStringList paths;
        Found found;
    } cases[] = {
        {{QStringLiteral("/Docs/shared.txt")}, {{QStringLiteral("/Docs/shared.txt"), QStringLiteral("11")}}},
        {{QStringLiteral("/Docs")},
         {{QStringLiteral("/Docs/shared.txt"), QStringLiteral("11")}, {QStringLiteral("/Docs/moved in.txt"), QStringLiteral("13")}}},
        {{QStringLiteral("/Doc")}, {}},
        {{QStringLiteral("/Docs/gone.txt")}, {}},
        {{QStringLiteral("/Notes.txt"), QStringLiteral("/Docs2")},
         {{QStringLiteral("/Docs2/near.txt"), QStringLiteral("12")}, {QStringLiteral("/Notes.txt"), QStringLiteral("15")}}},
        {{}, {}},
    };
    for (const auto &c : cases) {
        Found found;
        for (const QVariantMap &copy : look.presentAt(c.paths))
            found.append({copy.value(QStringLiteral("fname")).toString(), copy.value(QStringLiteral("ref_id")).toString()});
        EXPECT_EQ(found, c.found) << c.paths.join(QLatin1Char(',')).toStdString();
    }
}

// A tool standing in for the listing: it writes the given lines to the
// output file it is told of.
QString listingTool(const QTemporaryDir &dir, const QByteArray &lines)
{
    const QString path = dir.filePath(QStringLiteral("tool"));
    QFile tool(path);
    if (!tool.open(QIODevice::WriteOnly))
        return QString();
    tool.write("#!/bin/sh\nfor a in \"$@\"; do case \"$a\" in --o=*) out=\"${a#--o=}\";; esac; done\n"
               "printf '%s\\n' '" + lines + "' > \"$out\"\n");
    tool.close();
    tool.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

// Only a listing the server answered lets a deletion through: one that
// found no change does, a server that could not answer or a tool that
// cannot run does not.
TEST(SyncDeletionLook, OnlyAnAnsweredListingIsALook)
{
    const struct
    {
        QByteArray lines; // empty: no tool at all
        bool looked;
    } cases[] = {
        {R"(<item files_found="0"/>)", true},
        {"failed to retrieve the information. try later", false},
        {QByteArray(), false},
    };
    for (const auto &c : cases) {
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        SyncDeletionLook look;
        look.listing().setExecutorPath(c.lines.isEmpty() ? dir.filePath(QStringLiteral("missing")) : listingTool(dir, c.lines));
        look.setFolder(dir.filePath(QStringLiteral("Events/DeletionLook")));
        EXPECT_EQ(look.look(7), c.looked) << c.lines.constData();
    }
}

// The look before a deletion run remembers the newest row it listed; after
// the run, only copies at or below the deleted paths uploaded after that
// row count as landed unseen. A failed look before keeps the row of the
// last one that was answered.
TEST(SyncDeletionLook, OnlyCopiesUploadedAfterTheLookBeforeLandedUnseen)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    SyncDeletionLook look;
    look.listing().setExecutorPath(listingTool(dir, R"(<item files_found="0"/>)"));
    look.setFolder(dir.filePath(QStringLiteral("Events/DeletionLook")));
    ASSERT_TRUE(look.lookBefore(7));
    EXPECT_EQ(look.lookedTo(), 7u);
    const struct
    {
        const char *name;
        const char *refId;
        bool landed;
    } trashed[] = {
        {"/Docs/seen.txt", "6", false},     {"/Docs/at the look.txt", "7", false}, {"/Docs/landed.txt", "9", true},
        {"/Docs/Deep/landed.txt", "12", true}, {"/Docs2/neighbour.txt", "10", false}, {"/Elsewhere.txt", "11", false},
    };
    QStringList expected;
    for (const auto &t : trashed) {
        look.validateFiles(item(QString::fromUtf8(t.name), QString::fromUtf8(t.refId)), QStringLiteral("2"));
        if (t.landed)
            expected.append(QString::fromUtf8(t.name));
    }
    // A present copy is no deletion's victim.
    look.validateFiles(item(QStringLiteral("/Docs/present.txt"), QStringLiteral("13")), QStringLiteral("4"));
    EXPECT_EQ(look.landedSinceLookBefore({QStringLiteral("/Docs")}), expected);
    EXPECT_TRUE(look.landedSinceLookBefore({}).isEmpty());

    look.listing().setExecutorPath(dir.filePath(QStringLiteral("missing")));
    EXPECT_FALSE(look.lookBefore(20));
    EXPECT_EQ(look.lookedTo(), 7u);
}

} // namespace
