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

// A child that writes without line feeds (a progress bar redrawn with
// carriage returns, a binary dumped by mistake): the held line grows in
// place rather than being copied whole for each chunk, and past the bound
// it is handed on as a line of its own, so nothing is lost and the held
// text stays bounded.
TEST(KVOutputStreamBuffer, OutputWithoutLineFeedsGrowsInPlaceAndIsHandedOnPastTheBound)
{
    constexpr qsizetype bound = KVOutputStreamBuffer::kMaxHeldLine;
    struct Case
    {
        const char *what;
        qsizetype chunkBytes;
        qsizetype totalBytes;
    };
    const QList<Case> cases{
        {"small chunks below the bound", 512, bound / 2},
        {"pipe-sized chunks past the bound twice", 4096, 2 * bound + 1000},
        {"chunks larger than half the bound", bound / 2 + 3, 3 * bound},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QByteArray output(c.totalBytes, 'x');
        for (qsizetype at = 0; at < output.size(); at += 997)
            output[at] = '\r';
        KVOutputStreamBuffer buffer;
        QString taken;
        int chunks = 0;
        int moves = 0; // times the held line's storage changed
        const QChar *heldAt = nullptr;
        for (qsizetype at = 0; at < output.size(); at += c.chunkBytes) {
            const QString lines = buffer.appendAndTakeLines(output.mid(at, c.chunkBytes));
            ++chunks;
            if (!lines.isEmpty()) {
                EXPECT_TRUE(lines.endsWith(QLatin1Char('\n')));
                EXPECT_EQ(lines.count(QLatin1Char('\n')), 1);
                EXPECT_GE(lines.size() - 1, bound) << "handed on only at the bound";
            }
            taken += lines;
            const QString pending = buffer.pendingLine();
            EXPECT_LT(pending.size(), bound);
            if (!pending.isEmpty() && pending.constData() != heldAt) {
                heldAt = pending.constData();
                ++moves;
            }
        }
        taken += buffer.finish();
        EXPECT_EQ(taken.contains(QLatin1Char('\n')), c.totalBytes >= bound);
        taken.remove(QLatin1Char('\n'));
        EXPECT_EQ(taken, QString::fromLatin1(output));
        // Grown by appending, the storage moves a few times per doubling
        // and once per line handed on, not at every chunk.
        if (chunks > 100)
            EXPECT_LT(moves, chunks / 4) << moves << " moves over " << chunks << " chunks";
    }
}
