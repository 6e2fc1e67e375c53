// The sign-in to a Wi-Fi storage device talks to whatever answers at the
// device's address: an answer past the bound on replies, announced or
// streamed without a length, is refused with a trace line, and the next
// answer is read.
#include "tests/Kavora/Support/AppTestEnvironment.h"
#include "Platform/InputBounds.h"
#include "CommonSources/AppModels/KVAppTrace.h"
#include "Kavora/Login/KVWifiSignIn.h"
#include "tests/Support/OversizedReply.h"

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
