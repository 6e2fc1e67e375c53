/*
 * Keeps log records in one XML file for each date and variant. Both append functions go through
 * replaceFile, which runs on the writer queue and under a folder lock, reads the old bytes, lets a
 * callback build the whole new content and then replaces the file. appendRecord parses and
 * rewrites all the records, while appendRecordText splices ready-made text in at the closing tag.
 * Old content that does not parse is first copied beside the file, and the records that could be
 * read from it are carried over.
 */
#include "CommonSources/Utility/DailyLogIndex.h"

#include "CommonSources/Utility/LogIndexReader.h"
#include "Platform/NoFollowFolder.h"
#include "Platform/SerialQueue.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QXmlStreamWriter>

#include <sys/file.h>
#include <unistd.h>

namespace {

void writeIndexRecord(QXmlStreamWriter &writer, const LogRecordElements &record)
{
    writer.writeStartElement(QStringLiteral("record"));
    for (const auto &element : record) {
        writer.writeStartElement(element.name);
        if (element.cdata)
            writer.writeCDATA(element.value);
        else
            writer.writeCharacters(element.value);
        writer.writeEndElement();
    }
    writer.writeEndElement();
}

const QLatin1String kDeclaration("<?xml version=\"1.0\" encoding=\"utf-8\"?>");
// recoveredText tests for this exact text and appendRecordText cuts at it, so it must stay the
// same as the end tag that documentText writes.
const QLatin1String kRecordsEnd("</records>");

// Exclusive lock on an open folder for as long as it lives (other programs
// that write the index through this class take the same lock).
class FolderLock
{
public:
    // The descriptor is borrowed: it has to stay open for as long as this object lives, and it is
    // not closed here.
    explicit FolderLock(int folderFd)
        : mFd(folderFd)
    {
        // The call blocks while another holder has the lock. A signal can interrupt that wait,
        // which is then started again rather than going on without the lock.
        while (::flock(mFd, LOCK_EX) < 0 && errno == EINTR) {
        }
    }
    ~FolderLock() { ::flock(mFd, LOCK_UN); }
    FolderLock(const FolderLock &) = delete;
    FolderLock &operator=(const FolderLock &) = delete;

private:
    int mFd;
};

// Keeps the bytes of a file that does not parse beside it.
void keepUnreadableCopy(const QString &path, const QByteArray &data)
{
    // Runs inside the callback of replaceFile, with the folder lock held, so it writes through
    // NoFollowFolder directly. Locking a newly opened descriptor of the same folder would wait for
    // ever for the lock already held. The milliseconds in the name keep copies from different
    // moments apart.
    const QFileInfo info(path);
    NoFollowFolder::open(info.path()).replaceFile(
        info.fileName() + QStringLiteral(".unreadable-")
            + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss-zzz")),
        data);
}

// Existing text with a well-formed end, whatever the file held.
QString recoveredText(const QString &path, const QByteArray &existing)
{
    bool wellFormed = false;
    const auto records = DailyLogIndex::readRecords(existing, &wellFormed);
    const QString text = QString::fromUtf8(existing);
    // Parsing alone is not enough: a root element in its self-closed form has no end tag to cut
    // at, so such a file is rebuilt from its records as well.
    if (wellFormed && text.trimmed().endsWith(kRecordsEnd))
        return text;
    keepUnreadableCopy(path, existing);
    return QString::fromUtf8(DailyLogIndex::documentText(records));
}

} // namespace

SerialQueue &DailyLogIndex::writerQueue()
{
    // One queue for the whole process, made at first use. It puts this process's writers in order,
    // while the folder lock does so between processes.
    static SerialQueue queue(QStringLiteral("LogXmlWriterQueue"));
    return queue;
}

QString DailyLogIndex::folderPath(const QString &sessionLogsFolder)
{
    return QDir::cleanPath(sessionLogsFolder + QStringLiteral("/LOGXML"));
}

QString DailyLogIndex::fileName(const QDate &date, Variant variant)
{
    // Indexed by the number of the variant, so the order here must follow the enumerators, and a
    // new variant needs its suffix added.
    static const char *const suffixes[] = {".xml", "_cdp.xml", "_sync.xml"};
    return date.toString(QStringLiteral("MM-dd-yyyy")) + QLatin1String(suffixes[int(variant)]);
}

QString DailyLogIndex::filePath(const QString &sessionLogsFolder, const QDate &date, Variant variant)
{
    return folderPath(sessionLogsFolder) + QLatin1Char('/') + fileName(date, variant);
}

QString DailyLogIndex::logName(const QString &filePath)
{
    // Only the last extension is dropped, so the "_cdp" or "_sync" of a variant stays in the name.
    return QFileInfo(filePath).completeBaseName();
}

QString DailyLogIndex::escaped(const QString &value)
{
    QString text = value;
    // The ampersand is replaced first; done later, it would also hit the ampersands that the other
    // two replacements bring in.
    return text.replace(QLatin1Char('&'), QLatin1String("&amp;"))
        .replace(QLatin1Char('<'), QLatin1String("&lt;"))
        .replace(QLatin1Char('>'), QLatin1String("&gt;"));
}

QString DailyLogIndex::cdataSection(const QString &value)
{
    QString text = value;
    // A CDATA section cannot contain its own end mark, so the mark is split over two sections: the
    // first ends after the two square brackets and the second starts with the angle bracket. A
    // parser reads the two together as the original text.
    text.replace(QLatin1String("]]>"), QLatin1String("]]]]><![CDATA[>"));
    return QStringLiteral("<![CDATA[") + text + QStringLiteral("]]>");
}

QList<LogRecordElements> DailyLogIndex::readRecords(const QByteArray &data, bool *wellFormed)
{
    const LogIndexReader reader(data);
    if (wellFormed)
        *wellFormed = reader.isWellFormed();
    return reader.records();
}

QByteArray DailyLogIndex::documentText(const QList<LogRecordElements> &records)
{
    QString body;
    if (records.isEmpty()) {
        // Spelt out with a separate end tag, which gives appendRecordText a place to cut.
        body = QStringLiteral("<records>\n</records>");
    } else {
        QXmlStreamWriter writer(&body);
        writer.setAutoFormatting(true);
        writer.setAutoFormattingIndent(4);
        writer.writeStartElement(QStringLiteral("records"));
        for (const auto &record : records)
            writeIndexRecord(writer, record);
        writer.writeEndElement();
    }
    return (kDeclaration + QLatin1Char('\n') + body.trimmed() + QLatin1Char('\n')).toUtf8();
}

// The callback gets the old bytes and whether there were any, and returns the complete new
// content, not an addition. An empty result leaves the file untouched and makes this function
// return false, as does a folder that cannot be opened.
bool DailyLogIndex::replaceFile(const QString &path,
                                const std::function<QByteArray(const QByteArray &, bool)> &build)
{
    // Set inside the block through a reference and read after it, which relies on sync returning
    // only once the block has run.
    bool written = false;
    writerQueue().sync([&] {
        // The index lies in a folder its user can write: it is reached from a
        // checked folder descriptor, and whatever sits at its name that is
        // not the user's plain file (a link, say) is replaced, never read.
        const QFileInfo info(path);
        const NoFollowFolder folder = NoFollowFolder::open(info.path(), true);
        if (!folder.isValid())
            return;
        // Declared after the folder so that it is destroyed first and unlocks while the folder
        // still exists. It covers reading, building and replacing together; otherwise a record
        // written by another program in between would be lost.
        FolderLock lock(folder.fd());
        QByteArray existing;
        const bool existed = folder.readFile(info.fileName(), &existing);
        // An empty file is reported as not existing, so the callback starts a new document instead
        // of treating it as damaged.
        const QByteArray data = build(existing, existed && !existing.isEmpty());
        written = !data.isEmpty() && folder.replaceFile(info.fileName(), data);
    });
    return written;
}

bool DailyLogIndex::appendRecordText(const QString &path, const QString &recordText, bool rewriteWhole)
{
    // The text must bring its own closing tag, with nothing after it, because it becomes the end
    // of the file. What recordText returns lacks that tag, so a caller has to add it first.
    if (!recordText.trimmed().startsWith(QLatin1String("<record>")) || !recordText.endsWith(kRecordsEnd))
        return false;
    return replaceFile(path, [&](const QByteArray &existing, bool existed) {
        if (rewriteWhole || !existed)
            return (kDeclaration + QStringLiteral("<records>") + recordText).toUtf8();
        const QString text = recoveredText(path, existing);
        // Cut the closing material whatever its exact bytes, then the record
        // brings its own.
        qsizetype cut = text.lastIndexOf(kRecordsEnd);
        // recoveredText ensures that the tag is present, so cut is a real position. White space
        // before it goes too, which keeps repeated appends from piling up blank lines.
        while (cut > 0 && text.at(cut - 1).isSpace())
            --cut;
        return (text.left(cut) + recordText).toUtf8();
    });
}

bool DailyLogIndex::appendRecord(const QString &path, const LogRecordElements &record, bool rewriteWhole)
{
    return replaceFile(path, [&](const QByteArray &existing, bool existed) {
        QList<LogRecordElements> records;
        // With rewriteWhole the old records are not read at all, and the new file holds just this
        // one.
        if (existed && !rewriteWhole) {
            bool wellFormed = false;
            records = readRecords(existing, &wellFormed);
            if (!wellFormed)
                keepUnreadableCopy(path, existing);
        }
        records.append(record);
        return documentText(records);
    });
}

QString DailyLogIndex::recordText(const LogRecordElements &record)
{
    QString text;
    QXmlStreamWriter writer(&text);
    writer.setAutoFormatting(true);
    writer.setAutoFormattingIndent(4);
    writeIndexRecord(writer, record);
    // Trimmed and then given exactly one line feed, so that whatever is added next starts on its
    // own line.
    return text.trimmed() + QLatin1Char('\n');
}
