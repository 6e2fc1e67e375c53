// Test entry: a Qt application object exists for the whole run, so code that
// needs an event loop, timers or queued calls works inside tests.
#include <QCoreApplication>
#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    // No test needs a display.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
