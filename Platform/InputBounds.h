#pragma once
#include <QByteArray>
#include <QString>

class QIODevice;

// The bounds on what a program reads from outside itself: a user's files
// read by root, server replies and what other programs write. Past a bound
// the input is refused as corrupt, before it is parsed or kept, so that no
// file or reply can exhaust the stack or the memory of the reader. Each
// reader that parses such input takes its bound from here.
namespace InputBounds {

// Containers inside containers: property lists, keyed-archive references,
// XML elements. Nothing this system writes nests more than a few levels;
// a reader that recurses once per level stays far below its stack at this
// depth. (Qt's JSON reader refuses more than 1024 levels by itself, and its
// conversions stay within the stack at that depth.)
constexpr int kMaxNesting = 512;

// Values in one document, counted as its reader builds them: a binary
// property list may refer to one container from many places, so a small
// file could otherwise unfold into more values than memory holds.
constexpr qint64 kMaxValues = qint64(1) << 22;

// A file read whole: settings, login details, records, archives, lists.
constexpr qint64 kMaxFileBytes = qint64(32) << 20;

// A work list root wrote for one engine run (the files of a restore), read
// back from a folder its user can write: far more than any list holds, but
// a file put in its place cannot fill the daemon's memory.
constexpr qint64 kMaxWorkListBytes = qint64(256) << 20;

// The output of one engine run on one work list (about a thousand files),
// read back from a folder its user can write while the tool runs: its
// progress lines stay far below this; past it the output is not the tool's,
// and reading on would hold the reader's thread for as long as she likes (a
// sparse file costs her nothing).
constexpr qint64 kMaxEngineOutputBytes = qint64(1) << 30;
// A restore search's listing, read back from its user's folder: one line of
// about 200 bytes a stored file (4.3 KB at the longest path), so 8 GiB is
// some 40 million files, two million even if every path were the longest.
constexpr qint64 kMaxListingBytes = qint64(8) << 30;

// The error text one session keeps of all its runs (a line of a few hundred
// characters a failed file: some fifty thousand of them): each run's text is
// bounded when it is read, but a session has as many runs as it likes.
constexpr qsizetype kMaxSessionErrorChars = qsizetype(16) << 20;

// A server's reply read whole (XML, JSON, a listing page).
constexpr qint64 kMaxReplyBytes = qint64(16) << 20;

// An update package: written to its file as it arrives by the monitor,
// read whole by the daemon to verify it. Larger ones are refused by both.
constexpr qint64 kMaxUpdatePackageBytes = qint64(512) << 20;

// The most of one outside text that a trace line takes: a tool's error text
// may be megabytes, and root's trace keeps every run's.
constexpr qsizetype kMaxTracedChars = 4096;

// The text as a trace line takes it: whole when within limit, else its
// first limit characters and its length.
QString traced(const QString &text, qsizetype limit = kMaxTracedChars);

// The reasons a reader gives for a refusal, in one wording.
QString tooLarge(qint64 limit);
QString tooDeep(int limit = kMaxNesting);
QString tooMany(qint64 limit = kMaxValues);

// Appends text to kept while kept stays within limit characters; the rest is
// dropped, and one line says so. False when text was not kept whole.
bool appendWithin(QString &kept, const QString &text, qsizetype limit = kMaxSessionErrorChars);

// Reads the rest of a device, at most limit bytes: false (with the reason)
// when it holds more; *data is left as it was then.
bool readAll(QIODevice &device, QByteArray *data, QString *reason, qint64 limit = kMaxFileBytes);

// The deepest nesting of elements of an XML text, scanned without parsing
// it: comments, processing instructions, declarations, CDATA sections and
// quoted attribute values are skipped, self-closing elements do not nest.
// Stops as soon as the limit is passed and then gives limit + 1. Close tags
// must match their open tags; -1 when one does not.
int xmlNesting(const QByteArray &xml, int limit = kMaxNesting);

} // namespace InputBounds
