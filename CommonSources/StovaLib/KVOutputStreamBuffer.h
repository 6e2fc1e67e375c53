#pragma once
#include <QByteArray>
#include <QString>

// Turns a child's output, arriving in chunks cut at any byte, into text and
// whole lines.
//
// A UTF-8 character cut at the end of a chunk is held back and completed by
// the next chunk. A chunk that is not UTF-8 at all is read as Mac OS Roman,
// which decodes every byte, so no output is ever dropped. Lines are handed
// over in batches: everything up to the last line feed of the text so far;
// the incomplete last line waits for its end, or for finish(), or until it
// reaches kMaxHeldLine characters, when it is handed over as a line.
class KVOutputStreamBuffer
{
public:
    static constexpr qsizetype kMaxHeldLine = 1 << 20;

    // The text of a chunk (no line handling).
    QString decode(const QByteArray &chunk);
    // Adds a chunk and returns the complete lines it finished, each with its
    // line feed, as one text; empty when no line is complete yet.
    QString appendAndTakeLines(const QByteArray &chunk);
    // At the end of the stream: the bytes still held back and the last line
    // that has no line feed.
    QString finish();
    bool hasHeldBytes() const { return !mHeld.isEmpty(); }
    QString pendingLine() const { return mPartial; }
    void reset();

    static QString fromMacRoman(const QByteArray &bytes);

private:
    QByteArray mHeld;
    QString mPartial;
};
