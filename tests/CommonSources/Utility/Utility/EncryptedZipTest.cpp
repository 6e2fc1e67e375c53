/*
 * Checks reading and writing of password-protected zip archives from two sides. One test feeds in
 * a fixed archive, so the reader is not only tried on what its own writer makes; the other writes
 * an entry and reads it back. Each test puts its files under its own TempRoot, and in both a
 * failed read is told apart from bytes by a result that tests false.
 */
#include "CommonSources/Utility/EncryptedZip.h"
#include "tests/Support/TempRoot.h"

#include <QFile>
#include <gtest/gtest.h>

namespace {

// Written by an independent zip tool with the password "pass-word": a
// stored entry "ABC.txt" and a deflated one "big.txt".
const char kForeignArchive[] =
    "504b03040a0009000000e9968d5d88f403ae280000001c00000007001c004142432e747874555409000316ea1e6b16ea"
    "1e6b75780b000104000000000400000000e5e972026fa5f2209339b195d12dd8c1fb7dd04afe9dd07da509b92c7c88ec"
    "31fc0f506dd562960a504b070888f403ae280000001c000000504b0304140009000800ed968d5d4e53ab9e24000000e4"
    "00000007001c006269672e74787455540900031dea1e6b1cea1e6b75780b000104000000000400000000ea95efedb0cd"
    "6ea419128849814bfc945b629233ca65ec07374a966e6e432761c0624763504b07084e53ab9e24000000e4000000504b"
    "01021e030a0009000000e9968d5d88f403ae280000001c000000070018000000000001000000a481000000004142432e"
    "747874555405000316ea1e6b75780b000104000000000400000000504b01021e03140009000800ed968d5d4e53ab9e24"
    "000000e4000000070018000000000001000000a481790000006269672e74787455540500031dea1e6b75780b00010400"
    "0000000400000000504b050600000000020002009a000000ee0000000000";

} // namespace

TEST(EncryptedZip, ReadsWhatAnotherZipToolEncrypted)
{
    TempRoot root;
    const QString path = root.writeFile(QStringLiteral("foreign.zip"), QByteArray::fromHex(kForeignArchive));
    EXPECT_EQ(EncryptedZip::read(path, QStringLiteral("ABC.txt"), "pass-word"), QByteArray("QU13ekFNd0RBTXdERU1qRE1NalM="));
    // The expected text is 19 bytes repeated 12 times, 228 in all, so this case also takes the
    // reader through inflation, which the stored entry does not.
    EXPECT_EQ(EncryptedZip::read(path, QStringLiteral("big.txt"), "pass-word"), QByteArray("kavora trust value ").repeated(12));
    // The password differs from the right one only in the case of its first letter.
    EXPECT_FALSE(EncryptedZip::read(path, QStringLiteral("big.txt"), "Pass-word"));
    EXPECT_FALSE(EncryptedZip::read(path, QStringLiteral("missing.txt"), "pass-word"));
}

TEST(EncryptedZip, WritesAndReadsOneEntry)
{
    TempRoot root;
    // Neither "new" nor "folder" exists yet, since filePath only builds a name; the write has to
    // create both.
    const QString path = root.filePath(QStringLiteral("new/folder/value_sec"));
    // The explicit length 2 keeps the NUL byte, where a plain C string would end. With 0xff, which
    // is never valid in UTF-8, it shows that content passes as raw bytes.
    const QByteArray content = QByteArray("trust ").repeated(40) + QByteArray("\0\xff", 2);
    ASSERT_TRUE(EncryptedZip::write(path, QStringLiteral("name+/=.txt"), content, "secret"));
    // The entry name holds a slash and must come back as one name, not as a folder and a file.
    EXPECT_EQ(EncryptedZip::read(path, QStringLiteral("name+/=.txt"), "secret"), content);
    EXPECT_FALSE(EncryptedZip::read(path, QStringLiteral("name+/=.txt"), "secreT"));
    // The entry is stored encrypted: its text appears nowhere in the file.
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_FALSE(file.readAll().contains("trust trust"));
    // An empty path is a failed write, and an archive that does not exist is a failed read;
    // neither is an empty success.
    EXPECT_FALSE(EncryptedZip::write(QString(), QStringLiteral("x.txt"), content, "secret"));
    EXPECT_FALSE(EncryptedZip::read(root.filePath(QStringLiteral("absent.zip")), QStringLiteral("x.txt"), "secret"));
}
