#include "CommonSources/StovaLib/KVOutputStreamBuffer.h"
#include "tests/Support/QtPrinters.h"

#include <gtest/gtest.h>

namespace {

// A tool's output as one run of a storage tool that finds every file
// unchanged writes it: many short lines, with characters of two and three
// bytes among them.
QByteArray toolOutput(int lines)
{
    QByteArray bytes;
    for (int line = 0; line < lines; ++line)
        bytes += "sync /home/demo/caf\xc3\xa9 \xe2\x82\xac folder/file-" + QByteArray::number(line) + " 100%\n";
    return bytes;
}

} // namespace

// Whatever the chunks' size, every line comes out once and whole, and the
// unfinished last one is held until the chunk that ends it (or the end).
// The text held between chunks is only that unfinished line: a buffer that
// kept the room of each chunk held tens of kilobytes per runner, and lines
// handed on carry no spare room either.
TEST(KVOutputStreamBuffer, ChunksOfAnySizeGiveEveryLineOnceAndHoldOnlyTheUnfinishedLine)
{
    const QByteArray output = toolOutput(3000) + "last line without its feed";
    const QString expected = QString::fromUtf8(output);
    for (const int chunkBytes : {1, 7, 4096, 64 * 1024, 1 << 20}) {
        SCOPED_TRACE(chunkBytes);
        KVOutputStreamBuffer buffer;
        QString taken;
        for (qsizetype at = 0; at < output.size(); at += chunkBytes) {
            const QString lines = buffer.appendAndTakeLines(output.mid(at, chunkBytes));
            if (!lines.isEmpty()) {
                EXPECT_TRUE(lines.endsWith(QLatin1Char('\n')));
                EXPECT_LE(lines.capacity(), lines.size() + buffer.pendingLine().size() + 64);
            }
            taken += lines;
            const QString pending = buffer.pendingLine();
            EXPECT_FALSE(pending.contains(QLatin1Char('\n')));
            // The longest line is under a hundred characters.
            EXPECT_LE(pending.capacity(), 160) << "held " << pending.size() << " characters";
        }
        taken += buffer.finish();
        EXPECT_EQ(taken, expected);
        EXPECT_TRUE(buffer.pendingLine().isEmpty());
    }
}
