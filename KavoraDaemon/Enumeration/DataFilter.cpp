#include "KavoraDaemon/Enumeration/DataFilter.h"

namespace {

// The last path component; a trailing "/" (a folder asked as such) is not one.
QByteArrayView lastComponent(const FileRef &file)
{
    QByteArrayView path(file.CString(), file.length());
    while (path.size() > 1 && path.endsWith('/'))
        path.chop(1);
    const qsizetype slash = path.lastIndexOf('/');
    return slash < 0 ? path : path.sliced(slash + 1);
}

} // namespace

std::optional<QSet<QByteArray>> DataFilter::typeSet(const QStringList &types)
{
    QSet<QByteArray> set;
    for (const QString &type : types) {
        const QByteArray bytes = (type.startsWith(QLatin1Char('.')) ? type.mid(1) : type).toUtf8();
        if (!bytes.isEmpty())
            set.insert(bytes);
    }
    if (set.isEmpty())
        return std::nullopt;
    return set;
}

QByteArray DataFilter::fileType(const FileRef &file)
{
    const int at = file.fileTypeLocation();
    return at < 0 ? QByteArray() : QByteArray(file.CString() + at + 1, file.length() - at - 1);
}

std::vector<QRegularExpression> DataFilter::ExcludePathBasic(const QStringList &patterns, bool upperCase)
{
    std::vector<QRegularExpression> matchers;
    for (const QString &pattern : patterns) {
        QRegularExpression matcher(upperCase ? pattern.toUpper() : pattern,
                                   upperCase ? QRegularExpression::NoPatternOption
                                             : QRegularExpression::CaseInsensitiveOption);
        if (matcher.isValid())
            matchers.push_back(std::move(matcher));
    }
    return matchers;
}

bool DataFilter::anyMatches(const std::vector<QRegularExpression> &patterns, const QString &text)
{
    return std::any_of(patterns.cbegin(), patterns.cend(),
                       [&](const QRegularExpression &pattern) { return pattern.match(text).hasMatch(); });
}

int DataFilter::exclusionState(const FileRef &file) const
{
    int state = -1;
    if (!mExcludeAbsPathList.isEmpty()) {
        if (mExcludeAbsPathList.Compare(file, nullptr) == 0)
            return 0;
        state = 1;
    }
    if (mExcludeFiles) {
        if (mExcludeFiles->contains(fileType(file)))
            return 0;
        state = 1;
    }
    if (!mFileNamePatternEx.empty()) {
        if (anyMatches(mFileNamePatternEx, QString::fromUtf8(lastComponent(file))))
            return 0;
        state = 1;
    }
    if (!mFolderPatternEx.empty()) {
        if (anyMatches(mFolderPatternEx, QString::fromUtf8(file.CString(), file.length())))
            return 0;
        state = 1;
    }
    return state;
}

int DataFilter::FileChangeEvent(const FileRef &file, int)
{
    int state = -1;
    if (!mFolderWatchList.isEmpty()) {
        if (mFolderWatchList.Compare(file, nullptr) != 0)
            return -1;
        state = 1;
    }
    if (mFileWatchList) {
        if (!mFileWatchList->contains(fileType(file)))
            return -1;
        state = 1;
    }
    const int excluded = exclusionState(file);
    if (excluded == 0)
        return -1;
    return state == 1 || excluded == 1 ? 1 : -1;
}

bool DataFilter::isExcluded(const FileRef &file) const
{
    return exclusionState(file) == 0;
}

void DataFilter::SetContinuousBackupExclusions(bool excludeHidden)
{
    // Names compare with case here, as the rule always did; "\z" and not "$",
    // which would also match before a final line feed.
    QStringList names;
    QStringList paths;
    if (excludeHidden) {
        names << QStringLiteral("(?-i)^\\.");
    } else {
        names << QStringLiteral("(?-i)^\\.~") << QStringLiteral("(?-i)\\.DS_Store\\z");
        paths << QStringLiteral("(?-i)\\.\\.namedfork/rsrc\\z");
    }
    names << QStringLiteral("(?-i)\\.sb-") << QStringLiteral("(?-i)Icon\\r\\z") << QStringLiteral("(?-i)Spotlight\\z");
    SetExcludeFileNamePattern(names);
    SetExcludeFolderPattern(paths);
}
