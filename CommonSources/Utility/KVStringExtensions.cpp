#include "CommonSources/Utility/KVStringExtensions.h"

#include "Platform/AtomicFile.h"
#include "CommonSources/Utility/MountTable.h"
#include "CommonSources/Utility/ShellPattern.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QStringList>
#include <QUrl>

#include <algorithm>

namespace {

// ---- versions

// The integer at the start of a component ("10b" -> 10, "" -> 0), as the
// version texts of older builds sometimes carry a suffix.
qlonglong leadingInteger(const QString &component)
{
    const QString text = component.trimmed();
    qsizetype end = 0;
    if (end < text.size() && (text[end] == QLatin1Char('-') || text[end] == QLatin1Char('+')))
        ++end;
    while (end < text.size() && text[end].isDigit())
        ++end;
    return text.left(end).toLongLong();
}

int compareNumbers(qlonglong a, qlonglong b)
{
    return a < b ? -1 : (a > b ? 1 : 0);
}

// ---- paths

QString parentFolder(const QString &path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    if (slash <= 0)
        return slash == 0 ? QStringLiteral("/") : QString();
    return path.left(slash);
}

QString standardizedPath(const QString &path)
{
    QString text = path;
    if (text == QLatin1String("~") || text.startsWith(QLatin1String("~/")))
        text = QDir::homePath() + text.mid(1);
    if (text.isEmpty())
        return text;
    const bool absolute = text.startsWith(QLatin1Char('/'));
    QStringList kept;
    for (const QString &part : text.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (part == QLatin1String("."))
            continue;
        if (part == QLatin1String("..") && absolute) {
            if (!kept.isEmpty())
                kept.removeLast();
            continue;
        }
        kept.append(part);
    }
    const QString joined = kept.join(QLatin1Char('/'));
    return absolute ? QLatin1Char('/') + joined : joined;
}

bool existsWithoutFollowing(const QString &path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

// Folder names that the system owns, at the root of a disk. The Linux roots
// follow the ones a desktop system has always had there.
const QStringList &systemFolders()
{
    static const QStringList folders = {
        QStringLiteral("/Desktop DB"), QStringLiteral("/Desktop DF"), QStringLiteral("/Network"),
        QStringLiteral("/Temporary Items"), QStringLiteral("/TheVolumeSettingsFolder"),
        QStringLiteral("/Trash"), QStringLiteral("/Volumes"), QStringLiteral("/automount"),
        QStringLiteral("/bin"), QStringLiteral("/cores"), QStringLiteral("/dev"), QStringLiteral("/etc"),
        QStringLiteral("/home"), QStringLiteral("/net"), QStringLiteral("/mach"),
        QStringLiteral("/mach.sym"), QStringLiteral("/mach_kernel"), QStringLiteral("/mach_kernel.ctfsys"),
        QStringLiteral("/private"), QStringLiteral("/sbin"), QStringLiteral("/tmp"), QStringLiteral("/usr"),
        QStringLiteral("/var"), QStringLiteral("/System"),
        // Linux: virtual and boot file systems and the mount roots of volumes.
        QStringLiteral("/proc"), QStringLiteral("/sys"), QStringLiteral("/run"), QStringLiteral("/boot"),
        QStringLiteral("/lib"), QStringLiteral("/lib32"), QStringLiteral("/lib64"),
        QStringLiteral("/libx32"), QStringLiteral("/lost+found"), QStringLiteral("/snap"),
        QStringLiteral("/media"), QStringLiteral("/mnt"),
    };
    return folders;
}

bool isSystemFolderName(const QString &name)
{
    for (const QString &folder : systemFolders()) {
        if (folder.mid(1) == name)
            return true;
    }
    return false;
}

// The first folder below the root of the volume that holds the path, or an
// empty text when the path lies on no volume. "/Volumes/<name>/..." keeps
// its old meaning; otherwise the mount table tells the volume's root.
QString firstFolderOnVolume(const QString &path)
{
    if (path.startsWith(QLatin1String("/Volumes"))) {
        const QStringList parts = path.split(QLatin1Char('/'));
        return parts.size() >= 4 ? parts.at(3) : QString();
    }
    const QString root = MountTable::volumeRootFor(path);
    if (root.isEmpty() || root == path)
        return QString();
    return path.mid(root.size() + (root.endsWith(QLatin1Char('/')) ? 0 : 1)).section(QLatin1Char('/'), 0, 0);
}

// ---- percent escapes

// Printable ASCII that a URL may carry as it is; everything else is escaped.
bool isLegalUrlCharacter(uchar byte)
{
    static const QByteArray illegal = QByteArrayLiteral("\"%<>\\^`{|}");
    return byte > 0x20 && byte < 0x7F && !illegal.contains(char(byte));
}

QString addPercentEscapes(const QString &text, const QByteArray &alsoEscaped)
{
    static const char hex[] = "0123456789ABCDEF";
    QString out;
    const QByteArray bytes = text.toUtf8();
    out.reserve(bytes.size() * 3);
    for (const char c : bytes) {
        const uchar byte = uchar(c);
        if (isLegalUrlCharacter(byte) && !alsoEscaped.contains(c)) {
            out.append(QLatin1Char(c));
        } else {
            out.append(QLatin1Char('%'));
            out.append(QLatin1Char(hex[byte >> 4]));
            out.append(QLatin1Char(hex[byte & 0xF]));
        }
    }
    return out;
}

// ---- the scrambler
//
// Older builds stored each UTF-16 unit u as (2u mod 65536), which loses the
// top bit of units from 0x8000 on and turns U+6C00..U+6FFF into lone
// surrogates that UTF-8 files cannot hold. The mapping below is a bijection
// on UTF-16 text that keeps the old form for every unit the old form stored
// faithfully, so old values decode unchanged:
// - a unit below 0x8000 outside U+6C00..U+6FFF: 2u (the old, even form);
// - any other unit that is no surrogate: an odd unit outside the surrogate
//   range (there are exactly as many of these as such units);
// - a surrogate pair: another surrogate pair (20-bit payload rotated by one);
// - a lone surrogate: itself.
// The scrambled text is as long as the clear text, and valid UTF-16 stays
// valid, so it survives a UTF-8 file.

constexpr char16_t kSurrogateFirst = 0xD800;
constexpr char16_t kSurrogateEnd = 0xE000;
constexpr char16_t kOldSurrogateSourceFirst = 0x6C00; // 2u lands in the surrogates
constexpr char16_t kOldSurrogateSourceEnd = 0x7000;
constexpr quint32 kOddSurrogateSlotsFirst = 0x6C00;    // j with 2j+1 a surrogate
constexpr quint32 kOddSurrogateSlots = 0x400;

bool isSurrogate(char16_t unit)
{
    return unit >= kSurrogateFirst && unit < kSurrogateEnd;
}

char16_t scrambleUnit(char16_t unit)
{
    const bool oldForm = unit < 0x8000 && (unit < kOldSurrogateSourceFirst || unit >= kOldSurrogateSourceEnd);
    if (oldForm)
        return char16_t(unit << 1);
    quint32 index;
    if (unit < kOldSurrogateSourceEnd)
        index = unit - kOldSurrogateSourceFirst;                 // 0x0000..0x03FF
    else if (unit < kSurrogateFirst)
        index = 0x400 + (unit - 0x8000);                        // 0x0400..0x5BFF
    else
        index = 0x5C00 + (unit - kSurrogateEnd);                // 0x5C00..0x7BFF
    const quint32 slot = index < kOddSurrogateSlotsFirst ? index : index + kOddSurrogateSlots;
    return char16_t(2 * slot + 1);
}

char16_t descrambleUnit(char16_t unit)
{
    if ((unit & 1) == 0)
        return char16_t(unit >> 1);
    const quint32 slot = unit >> 1;
    const quint32 index = slot < kOddSurrogateSlotsFirst ? slot : slot - kOddSurrogateSlots;
    if (index < 0x400)
        return char16_t(kOldSurrogateSourceFirst + index);
    if (index < 0x5C00)
        return char16_t(0x8000 + (index - 0x400));
    return char16_t(kSurrogateEnd + (index - 0x5C00));
}

char32_t rotatePayload(char32_t code, bool left)
{
    const quint32 payload = quint32(code) - 0x10000;
    const quint32 rotated = left ? ((payload << 1) | (payload >> 19)) & 0xFFFFF
                                 : ((payload >> 1) | (payload << 19)) & 0xFFFFF;
    return char32_t(rotated + 0x10000);
}

QString scramble(const QString &text, bool forward)
{
    QString out(text.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i].unicode();
        if (!isSurrogate(unit)) {
            out[i] = QChar(forward ? scrambleUnit(unit) : descrambleUnit(unit));
            continue;
        }
        const bool pair = QChar::isHighSurrogate(unit) && i + 1 < text.size()
                          && QChar::isLowSurrogate(text[i + 1].unicode());
        if (!pair) {
            out[i] = text[i];
            continue;
        }
        const char32_t code = rotatePayload(QChar::surrogateToUcs4(unit, text[i + 1].unicode()), forward);
        out[i] = QChar(QChar::highSurrogate(code));
        out[i + 1] = QChar(QChar::lowSurrogate(code));
        ++i;
    }
    return out;
}

} // namespace

// ---- versions

int KVStringExtensions::compareToVersion(const QString &receiver, const QString &other)
{
    if (receiver == other)
        return 0;
    const QStringList mine = receiver.split(QLatin1Char('.'));
    const QStringList theirs = other.split(QLatin1Char('.'));
    for (qsizetype i = 0; i < mine.size(); ++i) {
        const qlonglong a = leadingInteger(mine.at(i));
        const qlonglong b = i < theirs.size() ? leadingInteger(theirs.at(i)) : 0;
        if (const int order = compareNumbers(a, b))
            return order;
    }
    return mine.size() < theirs.size() ? -1 : 0;
}

int KVStringExtensions::compareToKavoraVersion(const QString &receiver, const QString &other)
{
    const QStringList mine = receiver.split(QLatin1Char('.'));
    const QStringList theirs = other.split(QLatin1Char('.'));
    for (qsizetype i = 0; i + 1 < mine.size(); ++i) {
        const qlonglong a = leadingInteger(mine.at(i));
        const qlonglong b = i + 1 < theirs.size() ? leadingInteger(theirs.at(i)) : 0;
        if (const int order = compareNumbers(a, b))
            return order;
    }
    return mine.size() < theirs.size() ? -1 : 0;
}

bool KVStringExtensions::isOlderThanKavoraVersion(const QString &receiver, const QString &other)
{
    return compareToKavoraVersion(receiver, other) == -1;
}

bool KVStringExtensions::isOlderThanVersion(const QString &receiver, const QString &other)
{
    return compareToVersion(receiver, other) == -1;
}

bool KVStringExtensions::isNewerThanVersion(const QString &receiver, const QString &other)
{
    return compareToVersion(receiver, other) == 1;
}

bool KVStringExtensions::isEqualToVersion(const QString &receiver, const QString &other)
{
    return compareToVersion(receiver, other) == 0;
}

bool KVStringExtensions::isEqualOrOlderThanVersion(const QString &receiver, const QString &other)
{
    return compareToVersion(receiver, other) != 1;
}

bool KVStringExtensions::isEqualOrNewerThanVersion(const QString &receiver, const QString &other)
{
    return compareToVersion(receiver, other) != -1;
}

// ---- paths

QString KVStringExtensions::stringByStandardizingPath(const QString &path)
{
    return standardizedPath(path);
}

bool KVStringExtensions::isChildOfHiddenFolder(const QString &path)
{
    return path.contains(QLatin1String("/."));
}

bool KVStringExtensions::isChildOfFolder(const QString &folder, const QString &path)
{
    return path.size() >= folder.size() && path.startsWith(folder + QLatin1Char('/'));
}

// Without building strings: the walk asks this for every file and rule.
bool KVStringExtensions::isSubFolderOfFolder(QStringView receiver, QStringView folder)
{
    return receiver.startsWith(folder)
           && (receiver.size() == folder.size() || receiver.at(folder.size()) == QLatin1Char('/'));
}

bool KVStringExtensions::isSuperStringOf(const QString &receiver, const QString &other)
{
    const QString target = standardizedPath(other);
    QString level = standardizedPath(receiver);
    while (!level.isEmpty()) {
        if (level == target)
            return true;
        if (level == QLatin1String("/") || level.size() <= target.size())
            return false;
        level = parentFolder(level);
    }
    return false;
}

bool KVStringExtensions::isAnyNonExistentDirectoryInPath(const QString &receiver, const QString &stopFolder,
                                                         QString *missing)
{
    bool found = false;
    QString level = standardizedPath(receiver);
    while (!level.isEmpty() && level != stopFolder && level != QLatin1String("/")
           && level.size() > stopFolder.size()) {
        if (!existsWithoutFollowing(level)) {
            found = true;
            if (missing)
                *missing = level;
        }
        level = parentFolder(level);
    }
    return found;
}

bool KVStringExtensions::fileVisible(const QString &path)
{
    const QString name = path.section(QLatin1Char('/'), -1, -1, QString::SectionSkipEmpty);
    return name != QLatin1String(".") && name != QLatin1String("..");
}

bool KVStringExtensions::isDir(const QString &path)
{
    return !path.isEmpty() && QFileInfo(path).isDir();
}

bool KVStringExtensions::isOSFile(const QString &path)
{
    if (systemFolders().contains(path))
        return true;
    const QString first = firstFolderOnVolume(path);
    return !first.isEmpty() && isSystemFolderName(first);
}

QString KVStringExtensions::posixPathForString(const QString &text)
{
    static const QString special = QStringLiteral("`~!#&*()[]?';<>");
    QString out;
    out.reserve(text.size() * 2);
    for (const QChar c : text) {
        if (special.contains(c))
            out.append(QLatin1Char('\\'));
        out.append(c);
    }
    return out;
}

// ---- matching and escaping

QString KVStringExtensions::escapedPattern(const QString &text)
{
    QString pattern = QLatin1Char('*') + text + QLatin1Char('*');
    pattern.replace(QLatin1String("**"), QLatin1String("*"));
    pattern.replace(QLatin1Char('?'), QLatin1Char('*'));
    pattern.replace(QLatin1String("\\"), QLatin1String("\\\\"));
    pattern.replace(QLatin1String("|"), QLatin1String("\\|"));
    pattern.replace(QLatin1String("_"), QLatin1String("\\_"));
    return pattern.trimmed();
}

bool KVStringExtensions::isStringMatchesExpression(const QString &receiver, const QString &expression)
{
    const std::optional<ShellPattern> pattern = searchExpression(expression);
    return pattern && pattern->matches(receiver);
}

std::optional<ShellPattern> KVStringExtensions::searchExpression(const QString &expression)
{
    if (expression.isEmpty())
        return std::nullopt;
    QString pattern = expression;
    if (!pattern.contains(QLatin1Char('*')) && !pattern.contains(QLatin1Char('?')))
        pattern = QLatin1Char('*') + pattern + QLatin1Char('*');
    if (expression != QLatin1String("?"))
        pattern.prepend(QLatin1Char('*'));
    pattern.replace(QLatin1String("\\"), QLatin1String("\\\\"));
    return ShellPattern(pattern, ShellPattern::Sets::Plain);
}

QString KVStringExtensions::escapeDoubleQuotes(const QString &text)
{
    QString out = text;
    return out.replace(QLatin1String("\""), QLatin1String("\"\""));
}

QString KVStringExtensions::stringByAddingRFC3875PercentEscapesUsingEncoding(const QString &text)
{
    return addPercentEscapes(text, QByteArrayLiteral(";?:@&=$+{}<>,"));
}

QString KVStringExtensions::stringByAddingRFC3875PercentEscapesUsingEncodingForShare(const QString &text)
{
    return addPercentEscapes(text, QByteArrayLiteral(";?:@&=$+{}<>,_"));
}

QString KVStringExtensions::stringByAddingRFC3875PercentEscapesUsingEncodingForKey(const QString &text)
{
    return addPercentEscapes(text, QByteArrayLiteral("~,!'\"();:@&=+$/?%#[]{}<>^ "));
}

QString KVStringExtensions::stringByReplacingRFC3875PercentEscapesUsingEncoding(const QString &text)
{
    return QUrl::fromPercentEncoding(text.toUtf8());
}

// ---- trims, pieces, conversions

QString KVStringExtensions::trimCharactersAtFirstandLast(const QString &text)
{
    return text.trimmed();
}

QString KVStringExtensions::trimFirstLastCharacters(const QString &text)
{
    return text.size() < 2 ? QString() : text.mid(1, text.size() - 2);
}

QString KVStringExtensions::removeTrailingCharacter(const QString &text)
{
    return text.isEmpty() ? text : text.left(text.size() - 1);
}

QString KVStringExtensions::removeLeadingCharacter(const QString &text)
{
    return text.isEmpty() ? text : text.mid(1);
}

QString KVStringExtensions::subStringFromString(const QString &text, const QString &startMarker,
                                                const QString &endMarker, bool isBackward)
{
    const qsizetype start = isBackward ? text.lastIndexOf(startMarker) : text.indexOf(startMarker);
    const qsizetype end = isBackward ? text.lastIndexOf(endMarker) : text.indexOf(endMarker);
    if (start < 0 || end < 0 || end < start + startMarker.size())
        return QString();
    const qsizetype from = start + startMarker.size();
    return text.mid(from, end - from);
}

QString KVStringExtensions::reverseString(const QString &text)
{
    QString out = text;
    std::reverse(out.begin(), out.end());
    return out;
}

QString KVStringExtensions::ReverseString(const QString &text)
{
    QList<uint> codes = text.toUcs4();
    std::reverse(codes.begin(), codes.end());
    return QString::fromUcs4(reinterpret_cast<const char32_t *>(codes.constData()), codes.size());
}

QString KVStringExtensions::numberFormat(const QString &text)
{
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    if (!ok || value <= 0)
        return QStringLiteral("0");
    return QLocale().toCurrencyString(value);
}

bool KVStringExtensions::saveToFile(const QString &text, const QString &path, QString *error)
{
    return AtomicFile::write(path, text.toUtf8(), error);
}

QString KVStringExtensions::loadStringFromFile(const QString &path, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = file.errorString();
        return QString();
    }
    return QString::fromUtf8(file.readAll());
}

// ---- the scrambler

QString KVStringExtensions::encryptedString(const QString &text)
{
    return scramble(text, true);
}

QString KVStringExtensions::decryptedString(const QString &text)
{
    return scramble(text, false);
}

// ---- comparisons

int KVStringExtensions::CompareString(const QString &receiver, const QString &other, int count)
{
    if (count <= 0)
        return 0;
    if (receiver.size() < count || other.size() < count)
        return -1;
    return QStringView(receiver).left(count) == QStringView(other).left(count) ? 0 : -1;
}

bool KVStringExtensions::RPathCompare(const QString &receiver, const QString &other)
{
    if (receiver.size() != other.size())
        return false;
    for (qsizetype i = receiver.size() - 1; i >= 0; --i) {
        if (receiver[i] != other[i])
            return false;
    }
    return true;
}

bool KVStringExtensions::CompareInEnd(const QString &receiver, const QString &other)
{
    return receiver.size() >= other.size() && receiver.endsWith(other);
}

int KVStringExtensions::FolderCompare(const QString &receiver, const QString &other)
{
    return RPathCompare(receiver, other) ? 0 : -1;
}

int KVStringExtensions::compareSort(const QString &receiver, const QString &other)
{
    const int order = receiver.compare(other);
    return order < 0 ? 1 : (order > 0 ? -1 : 0);
}
