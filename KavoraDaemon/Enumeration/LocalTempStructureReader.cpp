#include "KavoraDaemon/Enumeration/LocalTempStructureReader.h"

#include "KavoraDaemon/Enumeration/FolderEnumerator.h"
#include "CommonSources/Utility/TRBackupProgressLogger.h"
#include "Platform/BeneathFolder.h"
#include "Platform/NoFollowFolder.h"
#include "Platform/PropertyList.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>

#include <sys/stat.h>
#include <unistd.h>

namespace LocalTempStructureReader {

using kavora::daemon::FolderEnumerator;
using kavora::daemon::folderEnumeratorDelegateProtocol;

namespace {

// The database folders beside the structure's first components.
bool isDatabaseFolder(const QString &name)
{
    return name == QLatin1String("LDB") || name == QLatin1String("LDBNEW");
}

QStringList partsOf(const QString &itemPath)
{
    return itemPath.split(QLatin1Char('/'), Qt::SkipEmptyParts);
}

bool isPlainWay(const QStringList &parts)
{
    return !parts.contains(QStringLiteral(".")) && !parts.contains(QStringLiteral(".."));
}

// The folder at relative beneath the account's folder base, reached
// through no link at any step. Called with the user's rights.
bool isFolderBeneath(const QString &base, const QString &relative)
{
    const int fd = BeneathFolder(base).openFolder(relative);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

// A date the structure may carry: a year the calendar can show, either way
// of the epoch. A crafted list's 1e300 or nan is no date.
constexpr double kDateSeconds = double(1LL << 40);

struct FileInformation
{
    qint64 modified = 0;
    qint64 size = 0;
};

// The folder of the file lists last read, kept open for the next list of
// the same folder: the walker hands a folder's files one after another,
// and a way from "/" for each list cost an open and an owner check of
// every folder on it. Each list is read from the folder's descriptor as a
// list read by path is: through no link, bounded, of its folder's owner.
class ListFolder
{
public:
    // The list at path; false with what kept it out in *cause.
    bool read(const QString &path, QByteArray *data, NoFollowFolder::KeptOut *cause)
    {
        const QFileInfo info(path);
        if (const QString parent = info.absolutePath(); parent != mPath) {
            mPath = parent;
            mFolder = NoFollowFolder::openSayingWhy(parent, &mCause);
        }
        if (!mFolder.isValid()) {
            *cause = mCause;
            return false;
        }
        QString refusal;
        return mFolder.readFile(info.fileName(), data, kInfoListBytes, &refusal, cause);
    }

private:
    QString mPath;
    NoFollowFolder mFolder;
    // What kept the folder at mPath out, when it did not open.
    NoFollowFolder::KeptOut mCause = NoFollowFolder::KeptOut::No;
};

// What a file's list says; none for anything else (a link, a list past the
// bound or an entry that is no plain file is no list either). *refused
// tells a list that is there but that root does not read where it lies: a
// second owner on its way besides root and the tree's one (hers), or a
// list of another owner or with a second link. Called with the user's
// rights.
std::optional<FileInformation> fileInformation(ListFolder &lists, const QString &path, bool *refused)
{
    QByteArray data;
    NoFollowFolder::KeptOut cause = NoFollowFolder::KeptOut::No;
    if (!lists.read(path, &data, &cause)) {
        *refused = cause == NoFollowFolder::KeptOut::ForItsOwners;
        return std::nullopt;
    }
    if (data.isEmpty())
        return std::nullopt;
    const QVariantMap list = PropertyList::fromData(data).toMap();
    const QVariant modified = list.value(QStringLiteral("FileModificationDate"));
    bool sized = false;
    const qint64 size = list.value(QStringLiteral("Filesize")).toLongLong(&sized);
    if (!sized || size < 0)
        return std::nullopt;
    FileInformation found{0, size};
    if (modified.typeId() == QMetaType::QDateTime) {
        found.modified = modified.toDateTime().toSecsSinceEpoch();
        return found;
    }
    bool isNumber = false;
    const double seconds = modified.toDouble(&isNumber);
    if (!isNumber || !std::isfinite(seconds) || std::fabs(seconds) > kDateSeconds)
        return std::nullopt;
    found.modified = qint64(seconds);
    return found;
}

QString monthFirst(qint64 seconds)
{
    return QDateTime::fromSecsSinceEpoch(seconds).toString(QStringLiteral("MM/dd/yyyy HH:mm:ss"));
}

// The owner of one walk of the structure: what the walker meets goes to
// the given steps, and the files that are no file's list are counted.
class StructureWalk : public folderEnumeratorDelegateProtocol
{
public:
    std::function<void(const QString &path)> onFolder;
    std::function<void(const QString &path, const FileInformation &information)> onFile;
    int leftOut = 0;
    // Folders met that could not be read (not rights alone: the walker
    // keeps those apart); a link or a pipe is no such folder.
    int unreadFolders = 0;

    void didFailToConsiderFile(const QString &path, const QString &reason) override
    {
        Q_UNUSED(reason);
        struct stat info {};
        if (::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISDIR(info.st_mode))
            ++unreadFolders;
    }
    void didFoundFolder(const QString &path) override
    {
        if (onFolder)
            onFolder(path);
    }
    void didFoundFile(const QString &path) override
    {
        bool refused = false;
        if (const std::optional<FileInformation> information = fileInformation(mLists, path, &refused))
            onFile(path, *information);
        else if (refused)
            ++refusedLists;
        else
            ++leftOut;
    }

    // Lists that are there but were not read for their owners (see
    // fileInformation): an answer without their files would be a wrong one.
    int refusedLists = 0;
    QString refusedListsReason() const
    {
        return QStringLiteral("%1 file lists of the drive's folder structure were not read: a folder on their way or a list "
                              "belongs to a second user besides root and the profile's, or a list has a second link")
            .arg(refusedLists);
    }

private:
    ListFolder mLists;
};

std::shared_ptr<FolderEnumerator> walkerFor(const KVProfileAccess &access, StructureWalk &walk)
{
    auto walker = std::make_shared<FolderEnumerator>();
    walker->setProfileAccess(access);
    walker->setRecordsFileList(false);
    walker->setDelegate(&walk);
    walker->shouldEnumerateFolder(true);
    return walker;
}

// The folders of a walk that could not be read, for any reason.
int unreadFoldersOf(const StructureWalk &walk, const FolderEnumerator &walker)
{
    return walk.unreadFolders + int(walker.permissionDeniedFolders().size());
}

void traceLeftOut(const QString &folder, const StructureWalk &walk)
{
    if (walk.leftOut > 0)
        TRBackupProgressLogger::progressLogger()->logInteractiveTrace(
            QStringLiteral("The folder structure at %1: %2 files are no file information list and were left out")
                .arg(folder)
                .arg(walk.leftOut),
            true);
}

// The first components the structure holds: the account's folders that
// hold the structure's folder (the database folders and the backup's own
// copies lie beside them). At most limit: *cut, when given, tells whether
// more were left unread.
QStringList firstComponents(const QString &base, const KVProfileAccess &access, int limit = kListingLimit,
                            bool *cut = nullptr)
{
    QStringList names;
    StructureWalk walk;
    const std::shared_ptr<FolderEnumerator> walker = walkerFor(access, walk);
    // The folders passed over are bounded as the names taken: each costs a
    // look beneath it, and the drive's folder is outside input.
    int passedOver = 0;
    const auto stop = [&] {
        if (cut)
            *cut = true;
        walker->shouldEnumerateFolder(false);
    };
    walk.onFolder = [&](const QString &path) {
        const QString name = QFileInfo(path).fileName();
        if (isDatabaseFolder(name) || !isFolderBeneath(base, name + QLatin1Char('/') + kMirrorFolderName)) {
            if (++passedOver > limit)
                stop();
            return;
        }
        if (names.size() >= limit)
            return stop();
        names.append(name);
    };
    walk.onFile = [](const QString &, const FileInformation &) {};
    walker->getFolderEntries(base);
    names.sort();
    return names;
}

// The structure's folders a walk below folder reads (every first
// component's for an empty one); empty with *error when there is none.
QStringList foldersToWalk(const QString &base, const QString &folder, const KVProfileAccess &access, QString *error)
{
    if (!isPlainWay(partsOf(folder))) {
        *error = QStringLiteral("The folder is not one of the backup's.");
        return {};
    }
    QStringList folders;
    if (partsOf(folder).isEmpty()) {
        if (isFolderBeneath(base, QString()))
            for (const QString &name : firstComponents(base, access))
                folders << base + QLatin1Char('/') + name + QLatin1Char('/') + kMirrorFolderName;
    } else if (holdsFolder(base, folder, access)) {
        folders << getMPCNameForFolder(base, folder);
    }
    if (folders.isEmpty())
        *error = QStringLiteral("the drive's folder structure holds no folder /%1").arg(partsOf(folder).join(QLatin1Char('/')));
    return folders;
}

// The item path of a file of the structure: the first component, then the
// path below the structure's folder.
QString itemPathOf(const QString &base, const QString &path)
{
    QStringList parts = partsOf(path.mid(base.size()));
    if (parts.size() < 3 || parts.at(1) != kMirrorFolderName)
        return {};
    parts.removeAt(1);
    return QLatin1Char('/') + parts.join(QLatin1Char('/'));
}

} // namespace

QString getMPCNameForFolder(const QString &base, const QString &itemPath)
{
    QStringList parts = partsOf(itemPath);
    if (parts.isEmpty() || !isPlainWay(parts))
        return {};
    parts.insert(1, kMirrorFolderName);
    return QDir::cleanPath(base) + QLatin1Char('/') + parts.join(QLatin1Char('/'));
}

bool holdsFolder(const QString &base, const QString &itemPath, const KVProfileAccess &access)
{
    const QString folder = getMPCNameForFolder(base, itemPath);
    const KVProfileAccess::Scope scope(access);
    return scope.isActive() && !folder.isEmpty()
        && isFolderBeneath(base, folder.mid(QDir::cleanPath(base).size() + 1));
}

bool readDataFromTempStructureAsDBConnectionFailed(const QString &base, const QString &rootPath,
                                                   const KVProfileAccess &access, const Batch &batch,
                                                   QVariantList *rest, QString *error, bool *cut, int limit)
{
    const KVProfileAccess::Scope scope(access);
    if (!scope.isActive()) {
        *error = access.refusalReason();
        return false;
    }
    if (partsOf(rootPath).isEmpty()) {
        // The top: the first components, bounded and handed over as any
        // folder's entries are.
        const QStringList names = isFolderBeneath(base, QString()) ? firstComponents(base, access, limit, cut) : QStringList();
        if (names.isEmpty()) {
            *error = QStringLiteral("the drive holds no folder structure of this account");
            return false;
        }
        QVariantList pending;
        for (const QString &name : names) {
            pending.append(QVariantMap{{QStringLiteral("name"), name}, {QStringLiteral("FileType"), QStringLiteral("D")}});
            if (pending.size() >= kBatchSize && batch)
                batch(std::exchange(pending, {}));
        }
        *rest = std::move(pending);
        return true;
    }
    const QStringList folders = foldersToWalk(base, rootPath, access, error);
    if (folders.isEmpty())
        return false;
    QVariantList pending;
    int listed = 0;
    StructureWalk walk;
    const std::shared_ptr<FolderEnumerator> walker = walkerFor(access, walk);
    const auto add = [&](QVariantMap entry) {
        if (listed >= limit) {
            if (cut)
                *cut = true;
            walker->shouldEnumerateFolder(false);
            return;
        }
        ++listed;
        pending.append(std::move(entry));
        if (pending.size() >= kBatchSize && batch)
            batch(std::exchange(pending, {}));
    };
    walk.onFolder = [&](const QString &path) {
        add({{QStringLiteral("name"), QFileInfo(path).fileName()}, {QStringLiteral("FileType"), QStringLiteral("D")}});
    };
    walk.onFile = [&](const QString &path, const FileInformation &information) {
        add({{QStringLiteral("name"), QFileInfo(path).fileName()},
             {QStringLiteral("FileType"), QStringLiteral("F")},
             {QStringLiteral("FileModificationDate"), monthFirst(information.modified)},
             {QStringLiteral("FileSize"), QString::number(information.size)},
             {QStringLiteral("VersionInfo"), QStringLiteral("1")}});
    };
    walker->getFolderEntries(folders.constFirst());
    traceLeftOut(folders.constFirst(), walk);
    // The one-level walk opens no folder but its own: when that failed,
    // the folder was not read, whatever came before the failure.
    if (unreadFoldersOf(walk, *walker) > 0) {
        *error = QStringLiteral("the drive's folder structure's folder /%1 cannot be read").arg(partsOf(rootPath).join(QLatin1Char('/')));
        return false;
    }
    if (walk.refusedLists > 0) {
        *error = walk.refusedListsReason();
        return false;
    }
    *rest = std::move(pending);
    return true;
}

bool performSearchUsingTempFolderStructure(const QString &base, const QString &key, const QString &folder,
                                           const KVProfileAccess &access, int limit, QVariantList *hits,
                                           QString *error)
{
    const KVProfileAccess::Scope scope(access);
    if (!scope.isActive()) {
        *error = access.refusalReason();
        return false;
    }
    QStringList keys;
    if (key != QLatin1String("%"))
        for (const QString &part : key.split(QLatin1Char('%'), Qt::SkipEmptyParts))
            if (const QString plain = QString(part).remove(QLatin1Char('*')).trimmed(); !plain.isEmpty())
                keys << plain;
    const QStringList folders = foldersToWalk(base, folder, access, error);
    if (folders.isEmpty())
        return false;
    StructureWalk walk;
    const std::shared_ptr<FolderEnumerator> walker = walkerFor(access, walk);
    walk.onFile = [&](const QString &path, const FileInformation &information) {
        const QString item = itemPathOf(base, path);
        const bool matches = keys.isEmpty() || std::any_of(keys.cbegin(), keys.cend(), [&item](const QString &part) {
                                 return item.contains(part, Qt::CaseInsensitive);
                             });
        if (item.isEmpty() || !matches)
            return;
        hits->append(QVariantMap{{QStringLiteral("FileName"), item},
                                 {QStringLiteral("FileModificationDate"), monthFirst(information.modified)},
                                 {QStringLiteral("FileSize"), QString::number(information.size)},
                                 {QStringLiteral("VersionInfo"), QStringLiteral("1")}});
        // One past the answer's bound tells that more were there.
        if (hits->size() > limit)
            walker->shouldEnumerateFolder(false);
    };
    walker->getFolderSize(folders);
    traceLeftOut(base, walk);
    // Hits without some of the folders are no answer of the search.
    if (const int unread = unreadFoldersOf(walk, *walker); unread > 0) {
        *error = QStringLiteral("%1 folders of the drive's folder structure cannot be read").arg(unread);
        return false;
    }
    if (walk.refusedLists > 0) {
        *error = walk.refusedListsReason();
        return false;
    }
    return true;
}

QVariantMap calculateFolderSize(const QString &base, const QString &path, const KVProfileAccess &access)
{
    const auto failed = [](const QString &reason) {
        return QVariantMap{{QStringLiteral("Status"), QStringLiteral("Failure")}, {QStringLiteral("ErrorMssg"), reason}};
    };
    const KVProfileAccess::Scope scope(access);
    if (!scope.isActive())
        return failed(access.refusalReason());
    QString error;
    const QStringList folders = foldersToWalk(base, path, access, &error);
    if (folders.isEmpty())
        return failed(error);
    quint64 bytes = 0;
    qint64 files = 0;
    StructureWalk walk;
    walk.onFile = [&](const QString &, const FileInformation &information) {
        bytes += quint64(information.size);
        ++files;
    };
    const std::shared_ptr<FolderEnumerator> walker = walkerFor(access, walk);
    walker->getFolderSize(folders);
    traceLeftOut(base, walk);
    // A size without some of its folders is no size of the folder.
    if (const int unread = unreadFoldersOf(walk, *walker); unread > 0) {
        QVariantMap answer = failed(QStringLiteral("%1 folders of the drive's folder structure cannot be read").arg(unread));
        answer.insert(QStringLiteral("Unread"), unread);
        return answer;
    }
    if (walk.refusedLists > 0) {
        QVariantMap answer = failed(walk.refusedListsReason());
        answer.insert(QStringLiteral("Refused"), walk.refusedLists);
        return answer;
    }
    return {{QStringLiteral("fileSize"), bytes},
            {QStringLiteral("FileCount"), files},
            {QStringLiteral("Status"), QStringLiteral("Success")}};
}

} // namespace LocalTempStructureReader
