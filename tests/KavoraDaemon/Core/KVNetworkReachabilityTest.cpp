/*
 * Puts marker files into a temporary root and takes them away while a started
 * KVNetworkReachability watches, then compares the changes it signalled with the state it reports.
 */
#include "KavoraDaemon/Core/KVNetworkReachability.h"

#include "tests/Support/SpinUntil.h"
#include "tests/Support/TempRoot.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <unistd.h>

// Root's marker takes the network away while it exists, and its removal
// gives it back; each change is reported once, as the marker's. A marker of
// another owner counts for nothing.
TEST(KVNetworkReachability, RootsMarkerTakesTheNetworkAwayAndGivesItBack)
{
    TempRoot root;
    KVNetworkReachability network;
    // Each entry is reachable first, then whether the marker caused it.
    QList<std::pair<bool, bool>> reports;
    QObject::connect(&network, &KVNetworkReachability::changed,
                     [&](bool reachable, bool byMarker) { reports.append({reachable, byMarker}); });
    network.start();
    const QString marker = KVNetworkReachability::markerPath();
    ASSERT_TRUE(marker.startsWith(root.filePath(QString()))) << marker.toStdString();
    EXPECT_FALSE(KVNetworkReachability::markedGone());

    // The file is made and given its owner outside the marker's folder, then renamed into place,
    // so the watcher never sees a marker whose owner is not yet set.
    const auto place = [](const QString &path, uid_t owner) {
        const QString staged = QFileInfo(path).path() + QStringLiteral("/../staged-marker");
        QFile file(staged);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.close();
        EXPECT_EQ(::chown(QFile::encodeName(staged).constData(), owner, owner), 0);
        EXPECT_TRUE(QFile::rename(staged, path));
    };
    place(marker, 0);
    ASSERT_TRUE(spinUntil([&] { return !reports.isEmpty(); }));
    EXPECT_FALSE(network.isReachable());
    QFile::remove(marker);
    ASSERT_TRUE(spinUntil([&] { return reports.size() == 2; }));
    EXPECT_EQ(reports, (QList<std::pair<bool, bool>>{{false, true}, {true, true}}));

    if (geteuid() != 0)
        GTEST_SKIP() << "another owner's marker needs root to make";
    // QFile::rename does not replace an existing file, so this works only because the first marker
    // was removed above.
    place(marker, 4242);
    // The condition never holds, so this waits its full time and gives a wrong report the chance
    // to arrive.
    spinUntil([] { return false; }, 300);
    EXPECT_FALSE(KVNetworkReachability::markedGone());
    EXPECT_EQ(reports.size(), 2) << "another owner's marker changes nothing";
    EXPECT_TRUE(network.isReachable());
}
