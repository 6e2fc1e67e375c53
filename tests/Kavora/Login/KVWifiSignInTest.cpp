// The sign-in to a Wi-Fi storage device talks to whatever answers at the
// device's address: an answer past the bound on replies, announced or
// streamed without a length, is refused with a trace line, and the next
// answer is read.
#include "tests/Kavora/Support/AppTestEnvironment.h"
#include "Platform/InputBounds.h"
#include "CommonSources/AppModels/KVAppTrace.h"
#include "Kavora/Login/KVWifiSignIn.h"
#include "Kavora/Login/LoginView.h"
#include "Platform/DetachedThreads.h"
#include "tests/Support/SpinUntil.h"
#include "tests/Support/OversizedReply.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QJsonObject>

#include <gtest/gtest.h>

TEST(KVWifiSignIn, AnAnswerPastTheBoundIsRefusedAndTheNextIsRead)
{
    AppTestEnvironment env;
    for (const bool announced : {true, false}) {
        OversizedReply device(InputBounds::kMaxReplyBytes + 1024, announced);
        env.writeSettings({{QStringLiteral("WifiDeviceWebInterface"), device.url(QString()).toString()}});
        EXPECT_TRUE(KVWifiSignIn::callWifiService(QStringLiteral("fname=security&function=get")).isEmpty()) << announced;
        EXPECT_EQ(device.requests(), 1);
        QFile trace(KVAppTrace::path());
        ASSERT_TRUE(trace.open(QIODevice::ReadOnly)) << announced;
        EXPECT_TRUE(trace.readAll().contains("The device did not answer 127.0.0.1: the answer of")) << announced;
        device.setBodyBytes(100);
        EXPECT_EQ(KVWifiSignIn::callWifiService(QStringLiteral("fname=security&function=get")).size(), 100) << announced;
    }
}

// A failed sign-in's check runs on a worker, and the form may be closed and
// deleted before the worker ends. The worker hands its outcome to the
// application object, never to the form: an event posted to the form from
// there could reach it just as it is deleted. A form deleted meanwhile hears
// nothing of the outcome.
TEST(KVWifiSignIn, TheFailureCheckPostsNothingToTheFormItMayOutlive)
{
    AppTestEnvironment env;
    struct PostedCalls : QObject
    {
        // Filters on the application see every object's events: only the
        // calls posted to this one are counted.
        QObject *target = nullptr;
        int seen = 0;
        bool eventFilter(QObject *watched, QEvent *event) override
        {
            if (event->type() == QEvent::MetaCall && (!target || watched == target))
                ++seen;
            return false;
        }
    };
    LoginView view;
    KVWifiSignIn signIn(&view);
    PostedCalls posted;
    signIn.installEventFilter(&posted);
    int checked = 0;
    QObject::connect(&signIn, &KVWifiSignIn::signInFailureChecked, [&] { ++checked; });
    signIn.checkAfterFailedSignIn();
    ASSERT_TRUE(spinUntil([&] { return checked == 1; }, 20000));
    EXPECT_EQ(posted.seen, 0) << "the worker posted its outcome to the form";

    // The application outlives the form: what the worker posts for the
    // deleted form is counted there, and runs without reaching the form.
    auto *closed = new KVWifiSignIn(&view);
    PostedCalls postedToApplication;
    postedToApplication.target = QCoreApplication::instance();
    QCoreApplication::instance()->installEventFilter(&postedToApplication);
    closed->checkAfterFailedSignIn();
    delete closed;
    ASSERT_TRUE(DetachedThreads::waitForAll(20000));
    QCoreApplication::processEvents();
    QCoreApplication::instance()->removeEventFilter(&postedToApplication);
    EXPECT_GE(postedToApplication.seen, 1) << "the outcome for the deleted form was posted to the application";
    EXPECT_EQ(checked, 1) << "the other form was told of its own check only";
}
