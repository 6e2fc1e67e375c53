#include "StandIns/common/StandInCatalog.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <latch>
#include <thread>

// Two tool runs often start together on an account that has no catalogue
// yet (the engines of a first backup). Both must open it; before, one of
// them could be told "database is locked" and the engine waited two minutes
// to try again.
TEST(StandInCatalogTest, TwoRunsMeetingOnANewCatalogueBothOpenIt)
{
    for (int round = 0; round < 300; ++round) {
        QTemporaryDir account;
        ASSERT_TRUE(account.isValid());
        std::latch start(2);
        std::string errors[2];
        bool opened[2] = {false, false};
        auto openOne = [&](int which) {
            StandInCatalog catalog;
            start.arrive_and_wait();
            opened[which] = catalog.open(account.path().toStdString(), &errors[which]);
        };
        std::thread first(openOne, 0);
        std::thread second(openOne, 1);
        first.join();
        second.join();
        ASSERT_TRUE(opened[0] && opened[1]) << "round " << round << ": " << errors[0] << " / " << errors[1];
    }
}
