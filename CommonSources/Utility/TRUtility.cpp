// Texts, digests, encodings, size texts, server listings and the names in
// the storage tool's output lines.
#include "CommonSources/Utility/TRUtility.h"

#include "Platform/PropertyList.h"
#include "CommonSources/Utility/TRLocalizedString.h"
#include "CommonSources/Utility/TRRegExpMatcher.h"
#include "CommonSources/Utility/ZlibCodec.h"

#include <QCryptographicHash>
#include <QFile>
#include <QJsonDocument>
#include <QMessageAuthenticationCode>
#include <QMutex>
#include <QRegularExpression>

#include <algorithm>
#include <cctype>
#include <iterator>
#include <optional>

namespace {

// ---- size texts

std::optional<quint64> byteCount(const QVariant &bytes)
{
    // Only a missing number gives nullopt; a value that is present but cannot be read as a number
    // counts as 0.
    if (!bytes.isValid() || bytes.isNull())
        return std::nullopt;
    return bytes.toULongLong();
}

// value / divisor rounded half away from zero to `scale` decimals, written
// without trailing zeros ("2", "1.5", "1.25").
QString decimalQuotient(quint64 value, quint64 divisor, int scale)
{
    // The value times 100 can pass 64 bits, hence the 128-bit arithmetic. For 1536 / 1024 at scale
    // 2: 153600 / 1024 = 150, which splits into 1 and "50" and is written "1.5".
    unsigned __int128 factor = 1;
    for (int i = 0; i < scale; ++i)
        factor *= 10;
    const unsigned __int128 numerator = static_cast<unsigned __int128>(value) * factor;
    unsigned __int128 quotient = numerator / divisor;
    if ((numerator % divisor) * 2 >= divisor)
        ++quotient;
    const quint64 whole = quint64(quotient / factor);
    // The padding keeps leading zeros: a quotient of 105 leaves 5, which must read "05" for 1.05.
    // At scale 0 the lone "0" is trimmed away and only the whole number remains.
    QString fraction = QString::number(quint64(quotient % factor)).rightJustified(scale, QLatin1Char('0'));
    while (fraction.endsWith(QLatin1Char('0')))
        fraction.chop(1);
    return fraction.isEmpty() ? QString::number(whole) : QString::number(whole) + QLatin1Char('.') + fraction;
}

// One row of a size table; rows must stand in rising order of upTo, because steppedSize takes the
// first that fits.
struct SizeStep
{
    quint64 upTo; // inclusive limit of this step
    quint64 divisor;
    const char *unit;
};

// Steps after the plain byte count; the last step has no limit.
// A number and its unit ("bytes", "KB", ...) in the language the program
// shows its texts in.
QString withUnit(const QString &number, const char *unit)
{
    return number + QLatin1Char(' ') + TRLocalizedString(QLatin1String(unit));
}

QString steppedSize(quint64 value, std::initializer_list<SizeStep> steps, int scale)
{
    for (const SizeStep &step : steps) {
        // The limit is compared with the unrounded value, so rounding can reach the next unit's
        // size without changing the unit: 999999 in steps of 1000 reads "1000 KB".
        if (value <= step.upTo)
            return withUnit(decimalQuotient(value, step.divisor, scale), step.unit);
    }
    // Reached only when no step covers the value; the tables passed in this file end with the
    // largest 64-bit number.
    return QString();
}

// The display size in steps of base: "0.0 bytes" for zero or no number,
// "<n> bytes" below one step, else KB, MB or GB with two decimals.
QString displaySize(const QVariant &bytes, quint64 base)
{
    const auto value = byteCount(bytes);
    if (!value || *value == 0)
        return withUnit(QStringLiteral("0.0"), "bytes");
    if (*value < base)
        return withUnit(QString::number(*value), "bytes");
    // With base 1000, 1500000 is past the KB limit of 999999 and becomes "1.5 MB"; the last step
    // takes whatever is left.
    return steppedSize(*value,
                       {{base * base - 1, base, "KB"}, {base * base * base - 1, base * base, "MB"},
                        {~quint64(0), base * base * base, "GB"}},
                       2);
}

// ---- server listings

struct ListingState
{
    // Guards all the fields below; each public function that touches them takes it first. It is
    // not recursive, so code running under it must not call those functions.
    QMutex lock;
    // Made by the first parse of a listing (or a node put in by a lister).
    bool checklistsMade = false;
    // Full remote path to "directory" or another text; only that exact word marks a folder.
    QVariantMap directoryChecklist;
    // Full remote path to the size as text, in the form the listing gave it.
    QVariantMap sizeChecklist;
    // Folders whose last listing left entries out (hidden or the
    // service's own names, or records it could not read), as keys in path
    // order so that a re-listing reaches only the folders below it.
    QMap<QString, bool> partlyListed;
    // Entries of the latest listing only, while the checklists build up over many listings.
    QVariantList serverFiles;
};

// "/" and a folder's path as the start of the paths below it.
QString belowPrefix(const QString &folder)
{
    // The closing slash keeps neighbours apart: "/a/" is no prefix of "/ab". The root already ends
    // in one.
    return folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
}

// Drops what a map keeps below a re-listed folder that the listing no
// longer holds: an entry directly below stays while its name is listed,
// one deeper only while its first name is listed as a folder (a folder
// now replaced by a file takes its old contents with it). A kept folder's
// entries are stepped over whole, so the walk costs what lies directly
// below the folder and what is dropped, not all that was ever listed.
template <typename T>
void forgetBelow(QMap<QString, T> &map, const QString &base, const QSet<QString> &named,
                 const QSet<QString> &folders)
{
    // Keys are sorted, so all paths that begin with base stand in one run starting here.
    auto it = map.lowerBound(base);
    while (it != map.end() && it.key().startsWith(base)) {
        const QString rest = it.key().mid(base.size());
        const qsizetype slash = rest.indexOf(QLatin1Char('/'));
        if (slash < 0) {
            // The iterator is taken from next or erase, since an erased position can no longer be
            // stepped from.
            it = named.contains(rest) ? std::next(it) : map.erase(it);
            continue;
        }
        const QString first = rest.left(slash);
        if (folders.contains(first)) {
            // '0' follows '/': the first key past every path below first.
            it = map.lowerBound(base + first + QLatin1Char('0'));
            continue;
        }
        const QString below = base + first + QLatin1Char('/');
        // first is no longer listed as a folder, so its whole run of paths is dropped: with base
        // "/a/" and no folder "b", both "/a/b/1" and "/a/b/c/2" go.
        while (it != map.end() && it.key().startsWith(below))
            it = map.erase(it);
    }
}

ListingState &listing()
{
    // Built on first use and shared by the whole process; the language makes this first
    // construction thread-safe.
    static ListingState state;
    return state;
}

QString joinServerPath(const QString &folder, const QString &name)
{
    // The root needs its own case, or "x" in "/" would become "//x" and miss the key "/x".
    return folder == QLatin1String("/") ? QLatin1Char('/') + name : folder + QLatin1Char('/') + name;
}

// One listed entry into the checklists (the caller holds the lock); a
// null size keeps none.
void keepNode(ListingState &state, const QString &remotePath, bool directory, const QString &size)
{
    // Also set for a single node, which from then on lets setRemoteSize and
    // setRemoteDirectoryState store values.
    state.checklistsMade = true;
    state.directoryChecklist.insert(remotePath, directory ? QStringLiteral("directory") : QStringLiteral("not directory"));
    // A null size leaves a size kept earlier for this path in place.
    if (!size.isNull())
        state.sizeChecklist.insert(remotePath, size);
}

QVariantMap listingEntry(const QString &name, const QString &date, const QString &size)
{
    return {{QStringLiteral("filePath"), name},
            {QStringLiteral("fileModificationDate"), date},
            {QStringLiteral("fileSize"), size}};
}

// One listing line; false when the line adds no entry.
bool parseListingLine(const QString &folder, const QString &line, ListingState &state, QVariantMap *entry)
{
    // Tested first, as such a line need not follow the column layout below. The name runs from the
    // first slash to the next slash or quote: x "/BackUp_nightly.1" gives BackUp_nightly.1, kept
    // as a folder with blanks for date and size.
    if (line.contains(QLatin1String("/BackUp_nightly."))) {
        const QStringList parts = line.split(QLatin1Char('/'));
        if (parts.size() < 2)
            return false;
        const QString name = parts.at(1).section(QLatin1Char('"'), 0, 0);
        if (name.isEmpty())
            return false;
        keepNode(state, joinServerPath(folder, name), true, QString());
        *entry = listingEntry(name, QStringLiteral(" "), QStringLiteral(" "));
        return true;
    }
    const bool isFolder = line.startsWith(QLatin1Char('d'));
    // The columns are fixed: size at 11 to 22, date at 23 to 41, name from 43, counted from 0. A
    // line therefore needs 44 characters to hold even a one-letter name.
    if ((!isFolder && !line.startsWith(QLatin1Char('-'))) || line.size() < 44)
        return false;
    const QString name = line.mid(43);
    if (name.isEmpty() || name.startsWith(QLatin1Char('.')))
        return false;
    // The checklist takes the size with the column before it, the entry without. A folder passes a
    // null text, so no size is stored for it.
    keepNode(state, joinServerPath(folder, name), isFolder, isFolder ? QString() : line.mid(10, 13));
    *entry = listingEntry(name, line.mid(23, 19), line.mid(11, 12));
    return true;
}

// ---- output names

QString firstMatch(const QString &line, const QString &pattern)
{
    // Turns the matcher's null text into an empty one, so callers get a non-null result with or
    // without a match.
    const QString matched = TRRegExpMatcher(pattern).matchedSubstringOfString(line);
    return matched.isNull() ? QString(QLatin1String("")) : matched;
}

QString hashHex(QCryptographicHash::Algorithm algorithm, const QByteArray &data)
{
    return QString::fromLatin1(QCryptographicHash::hash(data, algorithm).toHex());
}

// Reads through the open device, so a large file is not loaded whole. Failure to open or read is
// nullopt, and each public caller turns it into its own sign: an error text, an empty text or a
// null text.
std::optional<QString> fileMd5(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QCryptographicHash hash(QCryptographicHash::Md5);
    if (!hash.addData(&file))
        return std::nullopt;
    return QString::fromLatin1(hash.result().toHex());
}

std::optional<QByteArray> strictBase64(const QString &text)
{
    const auto decoded = QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    // Beyond illegal characters, this refuses an empty text and any length that is no multiple of
    // four, such as one with its padding left off.
    if (!decoded || text.isEmpty() || text.size() % 4 != 0)
        return std::nullopt;
    return decoded.decoded;
}

} // namespace

// ---- texts

bool TRUtility::isString(const QString &text, const QString &part)
{
    // QString finds an empty part in any text; the checks make that count as not found.
    return !text.isEmpty() && !part.isEmpty() && text.contains(part);
}

bool TRUtility::isStringContainsKeyStringCaseInsesitive(const QString &text, const QString &key)
{
    return !text.isEmpty() && !key.isEmpty() && text.contains(key, Qt::CaseInsensitive);
}

int TRUtility::LocateCharecter(const QString &text, QChar c)
{
    return text.isEmpty() ? -1 : int(text.indexOf(c));
}

bool TRUtility::isEmailID(const QString &text)
{
    // A loose shape test: exactly one "@" and, after it, a dot that does not come first. The part
    // before "@" is not looked at, so "@b.c" passes here and is turned down only by
    // isValidEmailID.
    const QStringList parts = text.split(QLatin1Char('@'));
    if (parts.size() != 2)
        return false;
    const QStringList domain = parts.at(1).split(QLatin1Char('.'));
    return domain.size() >= 2 && !domain.first().isEmpty();
}

// ---- digests

QString TRUtility::MD4HashOfString(const QString &text)
{
    return hashHex(QCryptographicHash::Md4, text.toUtf8());
}

QString TRUtility::hash_stringFromDigest(const QByteArray &digest)
{
    return QString::fromLatin1(digest.toHex());
}

QString TRUtility::MD5HashValueForFilepath(const QString &path)
{
    // Failure comes back as a text in the digest's place, so a caller has to compare with it; it
    // cannot be mistaken for a digest, which is 32 hex digits.
    return fileMd5(path).value_or(QStringLiteral("ERROR GETTING FILE MD5"));
}

QString TRUtility::get_File_checksum(const QString &path)
{
    return fileMd5(path).value_or(QString(QLatin1String("")));
}

QString TRUtility::HMACHashOfString(const QString &text, const QString &key, int algorithm)
{
    // The number passed in is an index into this table: 0 is SHA-1, 2 is SHA-256. Reordering the
    // rows changes what callers get for the same number.
    static const QCryptographicHash::Algorithm algorithms[] = {
        QCryptographicHash::Sha1,   QCryptographicHash::Md5,    QCryptographicHash::Sha256,
        QCryptographicHash::Sha384, QCryptographicHash::Sha512, QCryptographicHash::Sha224,
    };
    if (algorithm < 0 || algorithm > 5)
        return QString();
    return QString::fromLatin1(
        QMessageAuthenticationCode::hash(text.toUtf8(), key.toUtf8(), algorithms[algorithm]).toHex());
}

// ---- encodings

QString TRUtility::getBase64EncodedStringFromString(const QString &text)
{
    return QString::fromLatin1(text.toUtf8().toBase64());
}

QString TRUtility::getCompressedStringFromString(const QString &text)
{
    // A failed compression ends as an empty text, which decompressedStringFromString in turn
    // answers with a null one.
    return QString::fromLatin1(ZlibCodec::deflate(text.toUtf8(), ZlibCodec::kGzip).value_or(QByteArray()).toBase64());
}

QString TRUtility::decompressedStringFromString(const QString &text)
{
    const auto compressed = strictBase64(text);
    if (!compressed)
        return QString();
    const auto clear = ZlibCodec::inflate(*compressed, ZlibCodec::kAnyHeader);
    return clear ? QString::fromUtf8(*clear) : QString();
}

QVariant TRUtility::getObjectFromJSONString(const QString &text)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || document.isNull())
        return QVariant();
    return document.toVariant();
}

QVariant TRUtility::getBase64DecodedObjectFromString(const QString &text)
{
    // The two failures differ: text that is not Base64 comes back unchanged, while Base64 that
    // holds no JSON gives an invalid variant. "abcd" is well-formed Base64, so it takes the second
    // way.
    const auto bytes = strictBase64(text);
    if (!bytes)
        return text;
    return getObjectFromJSONString(QString::fromUtf8(*bytes));
}

// ---- size texts

QString TRUtility::formatedFileSizeAsString(const QVariant &bytes)
{
    return displaySize(bytes, 1000);
}

QString TRUtility::formatedFileSizeAsStringWithDecimalTruncated(const QVariant &bytes)
{
    const auto value = byteCount(bytes);
    if (!value)
        return withUnit(QStringLiteral("0.0"), "bytes");
    const quint64 b = *value;
    // Whole numbers, the unit written right after them.
    const auto shown = [b](quint64 divisor, const char *unit) {
        // Scale 0 rounds to the nearest whole number and does not cut off: 1536 bytes show as
        // "2KB".
        return decimalQuotient(b, divisor, 0) + TRLocalizedString(QLatin1String(unit));
    };
    if (b <= 1023)
        return shown(1, "B");
    if (b <= 1048575)
        return shown(1024, "KB");
    // A whole number of binary megabytes is divided in binary steps; any
    // other size in steps of 1000 binary kilo- or megabytes.
    const bool whole = b % 1048576 == 0;
    // 5242880 is exactly 5 binary megabytes and gives "5MB"; 1100000 is not a whole number of
    // them, so it is divided by 1024000 and gives "1MB".
    if (b <= 1073741823)
        return shown(whole ? 1048576 : 1024000, "MB");
    // The tests run upward and each returns, so only sizes of 1000 binary gigabytes or more get to
    // the TB line.
    if (b < 1073741824000ULL)
        return shown(whole ? 1073741824ULL : 1048576000ULL, "GB");
    return shown(whole ? 1073741824000ULL : 1048576000000ULL, "TB");
}

QString TRUtility::formatedFileSizeInBits(const QVariant &bytesPerSecond)
{
    const auto value = byteCount(bytesPerSecond);
    // A count of bits below one Kb is no count of bytes: "B" as the Kb, Mb
    // and Gb steps above it.
    if (!value)
        return withUnit(QStringLiteral("1"), "B");
    quint64 bits = *value * 8;
    // A rate of zero is shown as 51200 bits, that is "50 Kb"; a missing rate has already returned
    // "1 B".
    if (bits == 0)
        bits = 51200;
    if (bits <= 1023)
        return withUnit(QString::number(bits), "B");
    // For example, 250000 bytes are 2000000 bits, past the Kb limit, and read "1.91 Mb".
    return steppedSize(bits,
                       {{1048575, 1024, "Kb"}, {1073741823, 1048576, "Mb"}, {~quint64(0), 1073741824, "Gb"}}, 2);
}

// ---- server listings

QVariantList TRUtility::collectServerFiles(const QString &folder, const QString &listingFile, bool)
{
    // Read before the lock is taken, so slow file access does not hold up other users of the
    // listing. Content that is no list gives no lines.
    const QVariantList lines = PropertyList::readFile(listingFile).toList();
    ListingState &state = listing();
    QMutexLocker lock(&state.lock);
    state.checklistsMade = true;
    // Only the entry list starts afresh; the checklists keep what earlier listings put in.
    state.serverFiles.clear();
    for (const QVariant &line : lines) {
        QVariantMap entry;
        if (parseListingLine(folder, line.toString(), state, &entry))
            state.serverFiles.append(entry);
    }
    return state.serverFiles;
}

QList<TRUtility::OlderListingRecord> TRUtility::olderListingRecords(const QString &reply, qsizetype *unread)
{
    QList<OlderListingRecord> records;
    if (unread)
        *unread = 0;
    // Records are parted by "||", and the four fields follow the first "//" of a record.
    // "h//a|b|c|d||x" gives one record and one unread; blank records are not counted.
    for (const QString &record : reply.split(QLatin1String("||"), Qt::SkipEmptyParts)) {
        const QStringList halves = record.split(QLatin1String("//"));
        const QStringList fields = halves.size() < 2 ? QStringList() : halves.at(1).split(QLatin1Char('|'));
        if (fields.size() == 4)
            records.append({fields.at(0), fields.at(1), fields.at(2), fields.at(3)});
        else if (unread && !record.trimmed().isEmpty())
            ++*unread;
    }
    return records;
}

bool TRUtility::isServerServiceFile(const QString &name)
{
    static const QStringList names = {QStringLiteral("filelist_final.ldb"), QStringLiteral("filelist.ldb"),
                                      QStringLiteral("Encrypted_Data"), QStringLiteral("backup_restore_logs_do_not_delete")};
    // Takes a bare name, not a path, and compares it with case.
    return names.contains(name) || name.endsWith(QLatin1String(".idxlist"));
}

bool TRUtility::isAccountLogsFolderPath(const QString &path)
{
    static const QString folder = QStringLiteral("/backup_restore_logs_do_not_delete");
    // The added slash keeps out a neighbour whose name merely begins with the folder's name.
    return path == folder || path.startsWith(folder + QLatin1Char('/'));
}

QVariantList TRUtility::collectServerFilesForUser(const QString &reply, bool showHidden, const QString &listedFolder)
{
    ListingState &state = listing();
    QMutexLocker lock(&state.lock);
    state.checklistsMade = true;
    state.serverFiles.clear();
    qsizetype unread = 0;
    const QList<OlderListingRecord> records = olderListingRecords(reply, &unread);
    // A mode text beginning with 4 marks a folder, as in octal 40755.
    const auto isFolderRecord = [](const OlderListingRecord &record) { return record.mode.startsWith(QLatin1Char('4')); };
    // A null folder means the reply is not tied to one place: nothing old is dropped and no folder
    // is marked as partly listed.
    if (!listedFolder.isNull()) {
        const QString base = belowPrefix(listedFolder);
        QSet<QString> named;
        QSet<QString> folders;
        // Names are gathered before the hidden and service names are filtered out, so an entry
        // kept earlier under such a name stays while the server still lists it.
        for (const OlderListingRecord &record : records) {
            const QString name = record.path.section(QLatin1Char('/'), -1);
            named.insert(name);
            if (isFolderRecord(record))
                folders.insert(name);
        }
        forgetBelow(state.directoryChecklist, base, named, folders);
        forgetBelow(state.sizeChecklist, base, named, folders);
        // This map holds folders only, so the folder names serve for both sets; a name that is now
        // a file loses its mark.
        forgetBelow(state.partlyListed, base, folders, folders);
        // The folder's own key does not lie below base, so its old mark goes separately, before
        // this listing decides on a new one.
        state.partlyListed.remove(listedFolder);
        // A record the reader could not take is an entry the checklists
        // lack: the folder's size is no longer theirs to give.
        if (unread > 0)
            state.partlyListed.insert(listedFolder, true);
    }
    for (const OlderListingRecord &record : records) {
        const QString remotePath = QLatin1Char('/') + record.path;
        const QString name = remotePath.section(QLatin1Char('/'), -1);
        // A skipped record reaches neither the checklists nor the result, but it marks the folder,
        // so that listedSizeBelow gives no total that would leave it out.
        if ((name.startsWith(QLatin1Char('.')) && !showHidden) || isServerServiceFile(name)) {
            if (!listedFolder.isNull())
                state.partlyListed.insert(listedFolder, true);
            continue;
        }
        const bool isDirectory = isFolderRecord(record);
        bool sized = true;
        // Parsed only to learn whether it is a number. A file without a readable size is still
        // listed, but its folder no longer has a known total.
        record.size.trimmed().toULongLong(&sized);
        if (!isDirectory && !sized && !listedFolder.isNull())
            state.partlyListed.insert(listedFolder, true);
        keepNode(state, remotePath, isDirectory, record.size);
        state.serverFiles.append(QVariantMap{{QStringLiteral("filePath"), name},
                                             {QStringLiteral("remotePath"), remotePath},
                                             {QStringLiteral("fileSize"), record.size},
                                             {QStringLiteral("fileModificationDate"), record.date},
                                             {QStringLiteral("isDirectory"), isDirectory}});
    }
    return state.serverFiles;
}

std::optional<TRUtility::ListedSize> TRUtility::listedSizeBelow(const QString &remoteFolder,
                                                                const std::function<bool(const QString &)> &listedHere)
{
    ListingState &state = listing();
    QMutexLocker lock(&state.lock);
    // listedHere runs while the lock is held, so it must not call any function here that takes the
    // lock: it would wait on itself.
    if (!listedHere(remoteFolder) || state.partlyListed.contains(remoteFolder))
        return std::nullopt;
    const QString base = belowPrefix(remoteFolder);
    ListedSize size;
    const QVariantMap &kinds = state.directoryChecklist;
    for (auto it = kinds.lowerBound(base); it != kinds.cend() && it.key().startsWith(base); ++it) {
        if (it.value().toString() == QLatin1String("directory")) {
            // One subfolder not yet listed, or listed in part, makes the whole sum unknown rather
            // than too small. With 100 bytes in "/a" and 50 in a fully listed "/a/b", "/a" gives
            // 150 bytes in 2 files.
            if (!listedHere(it.key()) || state.partlyListed.contains(it.key()))
                return std::nullopt;
            continue;
        }
        // A file with no kept size adds 0 bytes but still counts as a file.
        size.bytes += state.sizeChecklist.value(it.key()).toULongLong();
        ++size.files;
    }
    return size;
}

QVariantList TRUtility::uServerFiles()
{
    QMutexLocker lock(&listing().lock);
    // The copy is made before the lock is released, so a later listing does not change what the
    // caller holds.
    return listing().serverFiles;
}

QVariantMap TRUtility::uDirectoryChecklist()
{
    QMutexLocker lock(&listing().lock);
    return listing().directoryChecklist;
}

QVariantMap TRUtility::uSizeChecklist()
{
    QMutexLocker lock(&listing().lock);
    return listing().sizeChecklist;
}

bool TRUtility::isRemoteDirectory(const QString &remotePath)
{
    QMutexLocker lock(&listing().lock);
    // False also means that the path is not known at all.
    return listing().directoryChecklist.value(remotePath).toString() == QLatin1String("directory");
}

QString TRUtility::remoteFileSize(const QString &remotePath)
{
    QMutexLocker lock(&listing().lock);
    const auto kept = listing().sizeChecklist.constFind(remotePath);
    // A null text says that no size is kept, which differs from a kept empty one, as setDirNode
    // can store.
    return kept == listing().sizeChecklist.constEnd() ? QString() : kept->toString();
}

void TRUtility::setRemoteSize(const QString &size, const QString &remotePath)
{
    ListingState &state = listing();
    QMutexLocker lock(&state.lock);
    // Dropped without notice until a listing or a single node has made the checklists.
    if (state.checklistsMade)
        state.sizeChecklist.insert(remotePath, size);
}

void TRUtility::setRemoteDirectoryState(const QString &state, const QString &remotePath)
{
    ListingState &kept = listing();
    QMutexLocker lock(&kept.lock);
    // Stored as given; any text but "directory" makes isRemoteDirectory answer false.
    if (kept.checklistsMade)
        kept.directoryChecklist.insert(remotePath, state);
}

void TRUtility::setDirNode(const QString &permission, const QString &size, const QString &name, const QString &parent)
{
    ListingState &state = listing();
    QMutexLocker lock(&state.lock);
    const bool directory = permission.startsWith(QLatin1Char('d')) || permission.startsWith(QLatin1Char('0'))
                           || permission.startsWith(QLatin1Char('D'));
    // A null size becomes an empty text, because keepNode would otherwise store none and leave an
    // older size standing.
    keepNode(state, joinServerPath(parent, name), directory, size.isNull() ? QStringLiteral("") : size);
}

void TRUtility::sortMacFoldersInSnapshots(QVariantList &entries)
{
    // The test picks names ending in "_MAC", with case; an entry without a filePath gives an empty
    // text and is not picked.
    groupFirst(entries.begin(), entries.end(), [](const QVariant &entry) {
        return entry.toMap().value(QStringLiteral("filePath")).toString().endsWith(QLatin1String("_MAC"));
    });
}

QString TRUtility::snapshotVersion(const QString &path)
{
    const QString rest = path.startsWith(QLatin1Char('/')) ? path.mid(1) : path;
    if (!rest.contains(QLatin1String("BackUp_nightly.")))
        return QString();
    // Takes what lies between the first and second underscore, then what follows its first dot:
    // "BackUp_nightly.3_MAC/docs" gives "nightly.3", then "3".
    return rest.section(QLatin1Char('_'), 1, 1).section(QLatin1Char('.'), 1, 1);
}

QStringList TRUtility::parentFolderAndFilePath(const QString &path)
{
    const QString rest = path.startsWith(QLatin1Char('/')) ? path.mid(1) : path;
    if (!rest.contains(QLatin1String("BackUp_nightly.")))
        return {QString(), QLatin1Char('/') + rest};
    // Version first, then the path inside the snapshot: "/BackUp_nightly.3_MAC/docs" gives "3" and
    // "/docs". Any other path has a null version and is returned whole with one leading slash.
    return {snapshotVersion(rest), QLatin1Char('/') + rest.section(QLatin1Char('/'), 1)};
}

void TRUtility::parsedEntriesForOutputInfoSearch(const QString &line, QString *fileSize, QString *filePath,
                                                 QString *fileModifiedDate)
{
    int counted = 0;
    qsizetype position = 0;
    while (position < line.size()) {
        const qsizetype blank = line.indexOf(QLatin1Char(' '), position);
        const qsizetype end = blank < 0 ? line.size() : blank;
        // Blanks in a row leave an empty piece, which is not counted, so padded columns keep their
        // numbers.
        if (end > position) {
            ++counted;
            const QString piece = line.mid(position, end - position);
            if (counted == 2 && fileSize)
                *fileSize = piece;
            else if (counted == 3 && fileModifiedDate)
                *fileModifiedDate = piece;
            else if (counted == 5) {
                // The fifth word starts the path, which runs to the end of the line so that names
                // keep their blanks: "a 120 d t my file" gives 120, d and "my file". A line with
                // fewer words leaves the caller's text untouched.
                if (filePath)
                    *filePath = line.mid(position);
                return;
            }
        }
        position = end + 1;
    }
}

// ---- output names

QString TRUtility::trimPath(const QString &line, const QString &pattern)
{
    return firstMatch(line, pattern);
}

QString TRUtility::trimSpecialPath(const QString &line, const QString &pattern)
{
    const QRegularExpression expression(pattern, QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = expression.match(line);
    // Returns everything from the start of the match to the end of the line, not just the match.
    // Unlike in TRRegExpMatcher, "." stops at a line feed here.
    return match.hasMatch() ? line.mid(match.capturedStart(0)) : QString(QLatin1String(""));
}

QString TRUtility::getStovaOutFileName(const QString &line)
{
    // The match is greedy and keeps its brackets: "x [a] b [c]" gives "[a] b [c]". Without a pair
    // of brackets the quoted name is used.
    const QString bracketed = firstMatch(line, QStringLiteral("\\[(.*)\\]"));
    return bracketed.isEmpty() ? getFileName(line) : bracketed;
}

QString TRUtility::getStovaOutFileName1(const QString &line)
{
    return getStovaOutFileName(line);
}

QString TRUtility::getStovaOutSpecialFileName(const QString &line)
{
    // Needs no closing bracket, so it also serves a line whose name is cut off.
    return trimSpecialPath(line, QStringLiteral("\\[(.*)"));
}

QString TRUtility::getFileName(const QString &line)
{
    // The quotes stay in the result, and it reaches from the first quote to the last.
    return firstMatch(line, QStringLiteral("\"(.*)\""));
}

// ---- e-mail addresses, file digests, JSON and size numbers

bool TRUtility::isValidEmailID(const QString &text)
{
    if (!isEmailID(text) || text.startsWith(QLatin1Char('@')))
        return false;
    // What an address holds unquoted: the mailbox's printable characters
    // ("+", "'", "!" and the like included, as the services take them),
    // never a blank, a control character or a character that separates
    // addresses in a list ("," and ";") or marks a quoted or routed form.
    static const QLatin1String kSeparators("()<>[]:;,\\\"");
    for (const QChar c : text) {
        const char16_t code = c.unicode();
        if (code <= 0x20 || code >= 0x7f || kSeparators.contains(c))
            return false;
    }
    return true;
}

QString TRUtility::md5HashOfFilePath(const QString &path)
{
    return fileMd5(path).value_or(QString());
}

QString TRUtility::getJSONstringFromObject(const QVariant &object)
{
    const QJsonDocument document = QJsonDocument::fromVariant(object);
    // Only a map or a list can form a document; a bare number or text gives a null result.
    if (document.isNull())
        return QString();
    return QString::fromUtf8(document.toJson(QJsonDocument::Compact));
}

quint64 TRUtility::formatedFileSize(const QVariant &bytes)
{
    bool number = false;
    // Read as signed first, so that a negative number gives 0; -5 taken as unsigned would be a
    // huge count.
    const qlonglong value = bytes.toLongLong(&number);
    if (number)
        return value >= 0 ? quint64(value) : 0;
    // Above the signed range.
    const qulonglong unsignedValue = bytes.toULongLong(&number);
    // A decimal text beyond the signed range fails the first reading and is taken here; a text
    // that is no number fails both and gives 0.
    return number ? quint64(unsignedValue) : 0;
}
