// Test entry: a Qt application object exists for the whole run, so code that
// needs an event loop, timers or queued calls works inside tests.
#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "Platform/DetachedThreads.h"

int main(int argc, char **argv)
{
    // No test needs a display.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // A test that sets no root of its own still writes no trace or state
    // into an installed daemon's folders on the machine that runs it.
    QTemporaryDir defaultRoot;
    if (!qEnvironmentVariableIsSet("KAVORA_ROOT"))
        qputenv("KAVORA_ROOT", QFile::encodeName(defaultRoot.path()));
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    // Work a test left running on a thread of its own (a web post, a
    // notice) ends before the libraries it uses are torn down.
    DetachedThreads::waitForAll(30000);
    return result;
}
