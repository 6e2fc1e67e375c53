// A small file the upload has just looked at is read for the size that look
// found: its bytes as they are, the first ones of a file that grew since,
// and no copy of one that is shorter now.
#include "StandIns/stova/StandInFastCopy.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <string>
#include <unistd.h>

TEST(StandInFastCopyTest, ReadsTheSizeSeenOrRefusesAShorterFile)
{
    QTemporaryDir temporary;
    ASSERT_TRUE(temporary.isValid());
    struct Case
    {
        const char *what;
        size_t holds;
        int64_t seen;
        bool read;
    };
    const Case cases[] = {
        {"as seen", 5000, 5000, true},
        {"empty", 0, 0, true},
        {"grown by a byte", 5001, 5000, true},
        {"grown past the small files' bound", 70 * 1024, 64 * 1024, true},
        {"shorter now", 4999, 5000, false},
        {"emptied", 0, 1, false},
    };
    for (const Case &c : cases) {
        const QString path = temporary.filePath(QString::fromUtf8(c.what));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // Each byte tells its place, so that bytes from the wrong end would show.
        std::string bytes(c.holds, '\0');
        for (size_t i = 0; i < c.holds; ++i)
            bytes[i] = char('a' + i % 26);
        file.write(bytes.data(), qint64(bytes.size()));
        file.close();
        const int in = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(in, 0) << c.what;
        std::string got = "left from before";
        std::string error;
        EXPECT_EQ(StandInFastCopy::readSeen(in, c.seen, &got, &error), c.read) << c.what;
        ::close(in);
        if (c.read) {
            EXPECT_EQ(got, bytes.substr(0, size_t(c.seen))) << c.what;
        } else {
            EXPECT_TRUE(got.empty()) << c.what;
            EXPECT_FALSE(error.empty()) << c.what;
        }
    }
}
