// Test entry of the application's tests: a widget application on Qt's
// offscreen platform exists for the whole run.
#include <QApplication>
#include <gtest/gtest.h>

#include "Platform/DetachedThreads.h"

int main(int argc, char **argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    // Work a test left running on a thread of its own (a web post, a
    // notice) ends before the libraries it uses are torn down.
    DetachedThreads::waitForAll(30000);
    return result;
}
