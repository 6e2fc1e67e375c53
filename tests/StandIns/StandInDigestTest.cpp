// The digests name content (checksums), places (seek ids) and secrets: a
// byte of difference from what the stored catalogues and the client hold
// would make every file look changed. Qt's hashes, which wrote them so
// far, are the reference.
#include "StandIns/stova/StandInDigest.h"
#include "StandIns/common/StandInText.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

struct Case
{
    StandInDigest::Algorithm algorithm;
    QCryptographicHash::Algorithm reference;
};

const Case kCases[] = {
    {StandInDigest::Algorithm::Md5, QCryptographicHash::Md5},
    {StandInDigest::Algorithm::Sha1, QCryptographicHash::Sha1},
    {StandInDigest::Algorithm::Sha256, QCryptographicHash::Sha256},
};

// Bytes of every value, in a length that is not a multiple of any block
// or read size.
QByteArray patterned(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char((i * 131 + i / 251) & 0xff);
    return bytes;
}

std::string asStd(const QByteArray &bytes)
{
    return bytes.toStdString();
}

} // namespace

TEST(StandInDigestTest, BytesGiveTheReferenceDigest)
{
    const QByteArray inputs[] = {QByteArray(), QByteArrayLiteral("abc"), QByteArray("a\0b\xff", 4),
                                 QByteArrayLiteral("full:/home/caf\xc3\xa9/x"), patterned(1000003)};
    for (const Case &c : kCases) {
        for (const QByteArray &input : inputs) {
            EXPECT_EQ(StandInDigest::of(c.algorithm, asStd(input)), asStd(QCryptographicHash::hash(input, c.reference)))
                << int(c.algorithm) << " of " << input.size() << " bytes";
        }
    }
}

TEST(StandInDigestTest, HexIsLowerCaseTwoDigitsPerByte)
{
    const QByteArray bytes = patterned(256) + QByteArray("\x00\x0f\xf0\xff", 4);
    EXPECT_EQ(StandInText::hex(asStd(bytes)), asStd(bytes.toHex()));
    EXPECT_EQ(StandInText::hex({}), "");
}

TEST(StandInDigestTest, FilesOfAnySizeGiveTheDigestOfTheirBytes)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // Empty, smaller than one read, and several reads with a short last one.
    for (const qsizetype size : {qsizetype(0), qsizetype(100), qsizetype(3 * 65536 + 17)}) {
        const QString path = folder.filePath(QStringLiteral("file-%1").arg(size));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(patterned(size));
        file.close();
        for (const Case &c : kCases) {
            std::string error;
            EXPECT_EQ(StandInDigest::ofFile(c.algorithm, path.toStdString(), &error),
                      asStd(QCryptographicHash::hash(patterned(size), c.reference)))
                << int(c.algorithm) << " of a file of " << size << " bytes";
            EXPECT_EQ(error, "");
        }
    }
}

// A file digested while its copy is written (an upload's stored copy): the
// digest waits for the file to be made and for each piece, never takes the
// end of what is written so far for the file's end, and reads the rest once
// the writer ends.
TEST(StandInDigestTest, AFileDigestedWhileItIsWrittenGivesTheDigestOfAllItsBytes)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    struct Growth
    {
        qsizetype size;
        qsizetype piece;
    };
    // Empty, a few bytes at a time, pieces of one read, and pieces that are
    // no multiple of any read.
    for (const Growth growth : {Growth{0, 1}, Growth{100, 7}, Growth{3 * 65536 + 17, 65536}, Growth{1000003, 99991}}) {
        const QString path = folder.filePath(QStringLiteral("growing-%1").arg(growth.size));
        const QByteArray content = patterned(growth.size);
        std::atomic<int64_t> written = 0;
        std::atomic<bool> ended = false;
        std::atomic<int> asked = 0;
        std::string digest;
        std::string error;
        std::thread digesting([&] {
            digest = StandInDigest::ofFile(StandInDigest::Algorithm::Md5, path.toStdString(), &error, [&] {
                ++asked;
                return ended ? int64_t(-1) : written.load();
            });
        });
        // The file is made, and each piece written, only once the digest
        // has asked again how far the writing is: it is under way beside it.
        bool followed = true;
        const auto untilAskedAgain = [&] {
            const int before = asked;
            for (QElapsedTimer waiting; followed && asked == before;) {
                if (!waiting.isValid())
                    waiting.start();
                followed = waiting.elapsed() < 5000;
                std::this_thread::yield();
            }
        };
        untilAskedAgain();
        {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
            for (qsizetype at = 0; at < content.size(); at += growth.piece) {
                untilAskedAgain();
                const QByteArray piece = content.mid(at, growth.piece);
                ASSERT_EQ(file.write(piece), piece.size());
                written = at + piece.size();
            }
        }
        ended = true;
        digesting.join();
        EXPECT_EQ(digest, asStd(QCryptographicHash::hash(content, QCryptographicHash::Md5))) << growth.size;
        EXPECT_EQ(error, "") << growth.size;
        EXPECT_TRUE(followed) << "the digest did not follow the writing of " << growth.size << " bytes";
    }
}

TEST(StandInDigestTest, AnUnreadableFileGivesNoDigestAndTheReason)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // The reasons go into the per-file error lines, as the file's open gave them.
    for (const QString &path : {folder.filePath(QStringLiteral("missing")), folder.path()}) {
        QFile reference(path);
        ASSERT_FALSE(reference.open(QIODevice::ReadOnly));
        std::string error;
        EXPECT_EQ(StandInDigest::ofFile(StandInDigest::Algorithm::Md5, path.toStdString(), &error), "");
        EXPECT_EQ(error, reference.errorString().toStdString()) << path.toStdString();
    }
}
