/*
 * Queues paths with addFiles and checks the forms that makeVideoCGICall builds from them. The
 * controller takes two callables, one that receives each finished form and one that supplies the
 * private key, so the tests keep the forms in lists instead of posting them. A form is a sequence
 * of name and value pairs in which a name may repeat; each file of a request is one more "p"
 * entry.
 */
#include "KavoraSync/Engine/VideoCGICallController.h"

#include <gtest/gtest.h>

#include <QThread>

namespace {

using Form = VideoCGICallController::Form;

// Keeps the values in form order, so a caller can check the number of files and their sequence at
// once. An absent name gives an empty list, which is how a missing "pvtkey" is recognised.
QStringList valuesOf(const Form &form, const QString &name)
{
    QStringList values;
    for (const auto &[key, value] : form) {
        if (key == name)
            values.append(value);
    }
    return values;
}

TEST(VideoCGICallController, TellsVideosByTheirExtensionInAnyCase)
{
    // Only what follows the last dot of the file name counts: "/archive.mov.zip" is judged by
    // "zip", and the dot in "/Trip.mov/readme" belongs to a folder. "/e.xavi" is expected to pass,
    // so an exact comparison with "avi" would fail here.
    const struct
    {
        const char *path;
        bool video;
    } cases[] = {
        {"/Trip/clip.MOV", true}, {"/a.mp4", true},         {"/b.3gpp", true},      {"/c.M4V", true},
        {"/d.wmv", true},         {"/e.xavi", true},        {"/notes.txt", false},  {"/mov", false},
        {"/Trip.mov/readme", false}, {"/archive.mov.zip", false}, {"/clip.", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(VideoCGICallController::isSupportedVideoFile(QString::fromUtf8(c.path)), c.video) << c.path;
}

TEST(VideoCGICallController, SendsTheQueueInOrderInRequestsOfAtMost25Files)
{
    QList<Form> sent;
    VideoCGICallController calls([&](const Form &form) { sent.append(form); }, [] { return QString(); });
    // The values hold "&", "=" and a space, and are expected in the form unchanged: the form
    // carries raw text, not an encoded query.
    calls.setUserDetails({{QStringLiteral("username"), QStringLiteral("a&b c")}, {QStringLiteral("password"), QStringLiteral("pw=1")}});
    QStringList queued;
    for (int i = 0; i < 60; ++i) {
        queued.append(QStringLiteral("/v/%1.mov").arg(i));
        calls.addFiles(queued.last());
        calls.addFiles(QStringLiteral("/v/%1.txt").arg(i));
    }
    calls.makeVideoCGICall();
    ASSERT_EQ(sent.size(), 3);
    QStringList all;
    // 60 videos split into 25 + 25 + 10. The 60 ".txt" paths queued between them must not count,
    // or there would be 120 files and five requests.
    const int sizes[] = {25, 25, 10};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(valuesOf(sent[i], QStringLiteral("p")).size(), sizes[i]);
        EXPECT_EQ(valuesOf(sent[i], QStringLiteral("username")), QStringList{QStringLiteral("a&b c")});
        EXPECT_EQ(valuesOf(sent[i], QStringLiteral("password")), QStringList{QStringLiteral("pw=1")});
        // The default key is never named.
        EXPECT_TRUE(valuesOf(sent[i], QStringLiteral("pvtkey")).isEmpty());
        all += valuesOf(sent[i], QStringLiteral("p"));
    }
    EXPECT_EQ(all, queued);
    // The queue is emptied: a second call sends nothing again.
    calls.makeVideoCGICall();
    EXPECT_EQ(sent.size(), 3);
}

TEST(VideoCGICallController, APrivateKeyGoesWithEveryRequest)
{
    QList<Form> sent;
    VideoCGICallController calls([&](const Form &form) { sent.append(form); }, [] { return QStringLiteral("k3y"); });
    // 26 files are one more than a request holds, so the key is also checked on a second request
    // that carries a single file.
    for (int i = 0; i < 26; ++i)
        calls.addFiles(QStringLiteral("/%1.avi").arg(i));
    calls.makeVideoCGICall();
    ASSERT_EQ(sent.size(), 2);
    for (const Form &form : sent)
        EXPECT_EQ(valuesOf(form, QStringLiteral("pvtkey")), QStringList{QStringLiteral("k3y")});
}

// Transfers report their files from the tool's reader while a call may be
// sending: nothing queued meanwhile is lost or sent twice.
TEST(VideoCGICallController, FilesQueuedWhileACallSendsWaitForTheNext)
{
    QStringList sentFiles;
    VideoCGICallController *self = nullptr;
    bool addedDuringSend = false;
    VideoCGICallController calls(
        [&](const Form &form) {
            sentFiles += valuesOf(form, QStringLiteral("p"));
            // Only the first send adds the late file; otherwise the second call would queue it
            // once more.
            if (!std::exchange(addedDuringSend, true)) {
                // The send waits for another thread's addFiles to return. If the controller held
                // its queue lock while calling the sender, this would deadlock.
                QThread *adder = QThread::create([&] { self->addFiles(QStringLiteral("/late.mp4")); });
                adder->start();
                adder->wait();
                delete adder;
            }
        },
        {});
    self = &calls;
    calls.addFiles(QStringLiteral("/first.mp4"));
    calls.makeVideoCGICall();
    EXPECT_EQ(sentFiles, QStringList{QStringLiteral("/first.mp4")});
    calls.makeVideoCGICall();
    EXPECT_EQ(sentFiles, (QStringList{QStringLiteral("/first.mp4"), QStringLiteral("/late.mp4")}));
}

} // namespace
