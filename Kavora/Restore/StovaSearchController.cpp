#include "Kavora/Restore/StovaSearchController.h"

#include "CommonSources/Utility/KVDaemonMessageCodes.h"
#include "Kavora/Restore/KVDeviceCommand.h"
#include "CommonSources/Utility/ProxyController.h"
#include "CommonSources/StovaLib/StovaFileListHandler.h"
#include "CommonSources/StovaLib/TRSYNCParser.h"
#include "Kavora/Models/KVSupportFileManager.h"

#include <QDir>
#include <algorithm>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>


#include <cstdio>

using kavora::app::StovaSearchController;

namespace {

// Search lines carry their fields as element attributes only.
constexpr int kSearchColumns = 1;

// The application file of the account's own folder in her home.
constexpr int kUserFolderFileId = 57;

int nextRunNumber()
{
    static int gRuns = 0;
    return ++gRuns;
}

} // namespace

StovaSearchController::StovaSearchController(const QVariantMap &userDetails, QObject *parent)
    : QObject(parent), mUserDetails(userDetails)
{
}

StovaSearchController::~StovaSearchController()
{
    if (mToolRun)
        mToolRun->cancel();
}

QString StovaSearchController::remotePath(const QString &root, const QString &key)
{
    const QString pattern = key.contains(QLatin1Char('*')) || key.contains(QLatin1Char('?')) ? key : QLatin1Char('*') + key + QLatin1Char('*');
    QString folder = root;
    while (folder.startsWith(QLatin1Char('/')))
        folder.remove(0, 1);
    while (folder.endsWith(QLatin1Char('/')))
        folder.chop(1);
    return folder.isEmpty() ? pattern : folder + QLatin1Char('/') + pattern;
}

std::pair<qint64, qint64> StovaSearchController::rowReferences(bool dedup, const QString &lastFileType, qint64 rowId)
{
    if (!dedup || (lastFileType.isEmpty() && rowId == 0))
        return {0, rowId};
    if (lastFileType == QLatin1String("D"))
        return {rowId, 0};
    return {0, rowId};
}

void StovaSearchController::startPaginationSearch()
{
    mCurrentPageIndex = 0;
    mMaxPageIndex = 0;
    mLastFileType.clear();
    mSearchShouldContinue = false;
    searchRow(0);
}

void StovaSearchController::searchRow(qint64 rowId)
{
    mRunning = true;
    mSearchWasCancelled = false;
    mHitsWereCut = false;
    if (mOlderAccountSearch) {
        mOlderAccountSearch->setPathRoot(mRootPath);
        mOlderAccountSearch->setSearchKey(mSearchkey);
        if (!mOlderAccountSearch->startSearch(rowId)) {
            mRunning = false;
            emit searchDidFailWithError(tr("The search could not be sent to the daemon."), this);
        }
        return;
    }
    const auto [folderRow, fileRow] = rowReferences(!mDeviceId.isEmpty(), mLastFileType, rowId);
    QVariantMap object = {{QStringLiteral("proxyargument"), ProxyController().proxyArgument()},
                          {QStringLiteral("filepath"), remotePath(mRootPath, mSearchkey)},
                          {QStringLiteral("rowid"), fileRow}};
    if (!mDeviceId.isEmpty()) {
        object.insert(QStringLiteral("deviceid"), mDeviceId);
        object.insert(QStringLiteral("flrowid"), folderRow);
    }
    runTool(mSearchInTrash ? KVDeviceCommand::PagedTrashSearch : KVDeviceCommand::PagedSearch, object, false);
}

void StovaSearchController::startSearch()
{
    mRunning = true;
    mSearchWasCancelled = false;
    QVariantMap object = {{QStringLiteral("proxyargument"), ProxyController().proxyArgument()},
                          {QStringLiteral("filepath"), remotePath(mRootPath, mSearchkey)}};
    int type = KVDeviceCommand::Search;
    if (mSearchInTrash) {
        type = KVDeviceCommand::TrashSearch;
    } else if (isFolderVersionRestore) {
        type = KVDeviceCommand::FolderVersionSearch;
        object.insert(QStringLiteral("folderVersion"), folderVersion);
    }
    runTool(type, object, true);
}

void StovaSearchController::runTool(int type, const QVariantMap &object, bool whole)
{
    const int run = mRun = nextRunNumber();
    const auto read = [](const KVDeviceCommand::Result &result) { return QVariant(parseSearchOutput(result.output)); };
    if (mToolRun)
        mToolRun->cancel();
    mToolRun = KVDeviceCommand::run(type, object, mUserDetails, this, [this, run, whole](const KVDeviceCommand::Result &result) {
        if (run != mRun)
            return;
        mRunning = false;
        QVariantList hits = result.prepared.toList();
        mHitsWereCut = keepWithinHitLimit(hits);
        // A key that matches nothing is a search without hits, not a failure.
        const bool nothingFound = result.error.contains(QLatin1String("Path not Found"), Qt::CaseInsensitive);
        const bool toolError = result.error.contains(QLatin1String("kvstova error:"), Qt::CaseInsensitive)
                               || result.output.contains(QLatin1String("kvstova error:"), Qt::CaseInsensitive);
        if ((!result.error.isEmpty() && !nothingFound && hits.isEmpty()) || (whole && toolError)) {
            if (whole && !hits.isEmpty())
                emit searchDidReceiveData(hits, this);
            emit searchDidFailWithError(result.error.isEmpty() ? result.output.trimmed() : result.error, this);
            return;
        }
        if (whole || !hits.isEmpty())
            emit searchDidReceiveData(hits, this);
        emit searchDidFinishSuccessfully(this);
    }, read);
    emit searchDidStart(this);
}

void StovaSearchController::setDaemonRoad(DaemonRoad send)
{
    if (!mOlderAccountSearch) {
        mOlderAccountSearch = new RSyncSearchController(this);
        connect(mOlderAccountSearch, &RSyncSearchController::searchDidStart, this, [this] { emit searchDidStart(this); });
        connect(mOlderAccountSearch, &RSyncSearchController::searchDidReceiveData, this, [this](const QVariantList &page) {
            mRunning = false;
            QVariantList hits = page;
            mHitsWereCut = keepWithinHitLimit(hits);
            emit searchDidReceiveData(hits, this);
        });
        connect(mOlderAccountSearch, &RSyncSearchController::searchDidFinishSuccessfully, this, [this] {
            mRunning = false;
            emit searchDidFinishSuccessfully(this);
        });
        connect(mOlderAccountSearch, &RSyncSearchController::searchDidFailWithError, this, [this](const QString &error) {
            mRunning = false;
            emit searchDidFailWithError(error, this);
        });
    }
    mOlderAccountSearch->setDaemonRoad(std::move(send));
}

void StovaSearchController::didReceiveOlderAccountPage(const QVariantMap &answer)
{
    if (mOlderAccountSearch)
        mOlderAccountSearch->didReceiveOlderAccountPage(answer);
}

namespace {

// An item path as the drive's database names it: no leading or trailing "/".
QString barePath(QString path)
{
    while (path.startsWith(QLatin1Char('/')))
        path.remove(0, 1);
    while (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path;
}

// Item paths in the drive database's bare form, each once.
QStringList barePaths(const QStringList &paths)
{
    QStringList bare;
    for (const QString &path : paths)
        if (const QString item = barePath(path); !bare.contains(item))
            bare.append(item);
    return bare;
}

} // namespace

QVariantMap StovaSearchController::localSearchRequest(const QString &drive, const QString &key, const QString &root)
{
    return {{QStringLiteral("Drive"), drive}, {QStringLiteral("SearchKey"), key}, {QStringLiteral("Folder"), barePath(root)}};
}

QVariantMap StovaSearchController::folderContentsRequest(const QString &drive, const QStringList &folders)
{
    return {{QStringLiteral("Drive"), drive}, {QStringLiteral("Folders"), barePaths(folders)}};
}

QVariantMap StovaSearchController::fileEntriesRequest(const QString &drive, const QStringList &files)
{
    return {{QStringLiteral("Drive"), drive}, {QStringLiteral("Files"), barePaths(files)}};
}

void StovaSearchController::startLocalSearchForFiles(const QString &drive, const QStringList &files)
{
    startLocalRequest(drive, fileEntriesRequest(drive, files));
}

void StovaSearchController::startLocalSearch(const QString &drive)
{
    // A search on one folder names that folder as its key: every file
    // below it is a hit.
    const QString key = mContextualMenuSearch ? QStringLiteral("*") : mSearchkey;
    startLocalRequest(drive, localSearchRequest(drive, key, mRootPath));
}

void StovaSearchController::startSearchForFolders(const QString &drive, const QStringList &folders)
{
    startLocalRequest(drive, folderContentsRequest(drive, folders));
}

void StovaSearchController::startLocalRequest(const QString &drive, const QVariantMap &request)
{
    mRunning = true;
    mSearchWasCancelled = false;
    ++mRun;
    mLocalDrive = drive;
    mHitsWereCut = false;
    mCurrentPageIndex = 0;
    mMaxPageIndex = 0;
    mSearchShouldContinue = false;
    mLocalRequest = request;
    if (mLocalRoad)
        mLocalRoad({{QStringLiteral("type"), QStringLiteral("LocalRestoreSearch")}, {QStringLiteral("data"), mLocalRequest}});
    emit searchDidStart(this);
}

void StovaSearchController::didReceiveLocalSearchAnswer(const QVariantMap &answer)
{
    // The answer of a search given up since names another key or folder.
    for (auto it = mLocalRequest.cbegin(); it != mLocalRequest.cend(); ++it) {
        const QVariant asked = answer.value(it.key());
        const bool list = it.value().typeId() == QMetaType::QStringList;
        if (list ? asked.toStringList() != it.value().toStringList() : asked.toString() != it.value().toString())
            return;
    }
    if (!mRunning || mLocalDrive.isEmpty())
        return;
    mRunning = false;
    if (answer.value(QStringLiteral("Status")).toString() != QLatin1String("Success")) {
        emit searchDidFailWithError(answer.value(QStringLiteral("Reason")).toString(), this);
        return;
    }
    emit setMIsDBConnectionFailed(answer.value(QStringLiteral("isDBConnectionFailed")).toBool());
    QVariantList hits = answer.value(QStringLiteral("Entries")).toList();
    mHitsWereCut = keepWithinHitLimit(hits) || answer.value(QStringLiteral("Truncated")).toBool();
    if (!hits.isEmpty())
        emit searchDidReceiveData(hits, this);
    emit searchDidFinishSuccessfully(this);
}

void StovaSearchController::cancelSearch()
{
    if (mToolRun)
        mToolRun->cancel();
    if (mOlderAccountSearch)
        mOlderAccountSearch->cancelSearch();
    if (!mRunning)
        return;
    ++mRun;
    mRunning = false;
    mSearchWasCancelled = true;
}

QString StovaSearchController::searchPageFolder(bool trash)
{
    // Nobody signed in: there is no account folder to keep pages in.
    const kavora::app::KVSupportFileManager &files = kavora::app::KVSupportFileManager::idFileManager();
    const QString user = files.kavoraUserName().isEmpty() ? QString() : files.pathForApplicationFile(kUserFolderFileId);
    if (user.isEmpty())
        return QString();
    return user + (trash ? QStringLiteral("/Operation/TrashSearch") : QStringLiteral("/Operation/Search"));
}

bool StovaSearchController::createTempSearchFolder()
{
    mTempSearchFolder.clear();
    const QString folder = searchPageFolder(mSearchInTrash);
    // Her hits are hers: a folder others may enter would let them read
    // what she looked for, or put pages of their own in it.
    if (folder.isEmpty() || !QDir().mkpath(folder)
        || !QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner))
        return false;
    mTempSearchFolder = folder;
    return true;
}

void StovaSearchController::deleteTempSearchFolder()
{
    const QString folder = searchPageFolder(mSearchInTrash);
    if (!folder.isEmpty() && QFileInfo::exists(folder))
        QDir(folder).removeRecursively();
}

QString StovaSearchController::getFileNameFromIndex(int index)
{
    return QStringLiteral("search_%1").arg(index);
}

QString StovaSearchController::getAbsFileNameFromIndex(int index) const
{
    return mTempSearchFolder + QLatin1Char('/') + getFileNameFromIndex(index);
}

int StovaSearchController::getIndexFromFilename(const QString &name)
{
    // Only a page's own name: the folder also holds a page being written
    // (".search_N.part"), and nothing else is a page.
    static const QString prefix = getFileNameFromIndex(0).chopped(1);
    if (!name.startsWith(prefix))
        return -1;
    const QStringView digits = QStringView(name).mid(prefix.size());
    if (digits.isEmpty() || !std::all_of(digits.begin(), digits.end(), [](QChar c) { return c.isDigit() && c.unicode() < 128; }))
        return -1;
    bool ok = false;
    const int index = digits.toInt(&ok);
    return ok ? index : -1;
}

bool StovaSearchController::dumpSearchInfoFile(const QVariantList &hits, qint64 refId)
{
    if (mTempSearchFolder.isEmpty() || mCurrentPageIndex < 0)
        return false;
    const QString path = getAbsFileNameFromIndex(mCurrentPageIndex);
    const QJsonObject page{{QStringLiteral("search"),
                            QJsonObject{{QString::number(refId), QJsonArray::fromVariantList(hits)}}}};
    const QByteArray content = QJsonDocument(page).toJson(QJsonDocument::Compact);
    // Written beside and renamed over the page: a reader finds the page
    // whole or as it stood. Not waited onto the disk: the pages live as long
    // as one search, and a new search clears them.
    const QString part = mTempSearchFolder + QStringLiteral("/.") + getFileNameFromIndex(mCurrentPageIndex) + QStringLiteral(".part");
    QFile file(part);
    bool written = content.size() <= kPageFileLimit && file.open(QIODevice::WriteOnly | QIODevice::Truncate)
                   && file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)
                   && file.write(content) == content.size();
    file.close();
    written = written && ::rename(QFile::encodeName(part).constData(), QFile::encodeName(path).constData()) == 0;
    // A page file that stands is the same page of the same search (a new
    // search clears the folder, a reload removes the pages it asks for
    // again): it is kept when this write fails, with the ticks it had.
    if (!written)
        QFile::remove(part);
    return written;
}

QVariantMap StovaSearchController::loadArchivedFile(int index) const
{
    if (mTempSearchFolder.isEmpty() || index < 0)
        return {};
    QFile file(getAbsFileNameFromIndex(index));
    if (!file.open(QIODevice::ReadOnly) || file.size() > kPageFileLimit)
        return {};
    const QJsonDocument document = QJsonDocument::fromJson(file.read(kPageFileLimit));
    const QJsonObject search = document.object().value(QStringLiteral("search")).toObject();
    if (search.size() != 1 || !search.begin().value().isArray())
        return {};
    bool ok = false;
    search.begin().key().toLongLong(&ok);
    const QJsonArray hits = search.begin().value().toArray();
    if (!ok || hits.size() > kPageLimit)
        return {};
    for (const QJsonValue &hit : hits)
        if (!hit.isObject())
            return {};
    return search.toVariantMap();
}

std::optional<QVariantList> StovaSearchController::pageHits(const QVariantMap &page)
{
    if (page.size() != 1)
        return std::nullopt;
    return page.constBegin().value().toList();
}

void StovaSearchController::deletePageFromIndex(int index)
{
    if (mTempSearchFolder.isEmpty())
        return;
    // Every page file from index on goes, whatever the last page shown: the
    // rows of a later page moved with the ones removed.
    const QStringList names = QDir(mTempSearchFolder).entryList(QDir::Files | QDir::Hidden);
    for (const QString &name : names)
        if (getIndexFromFilename(name) >= std::max(index, 0))
            QFile::remove(mTempSearchFolder + QLatin1Char('/') + name);
}

bool StovaSearchController::keepWithinHitLimit(QVariantList &hits)
{
    if (hits.size() <= kHitLimit)
        return false;
    hits.resize(kHitLimit);
    return true;
}

QVariantList StovaSearchController::parseSearchOutput(const QString &output)
{
    QVariantList hits;
    StovaFileListHandler record;
    for (const QString &line : output.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        if (hits.size() > kHitLimit)
            break;
        if (TRSYNCParser::ParseLineStr(line.trimmed(), &record, kSearchColumns) != 0 || !record.has(QStringLiteral("fname")))
            continue;
        const bool folder = record.fileType() == QLatin1String("D");
        QVariantMap hit = {{QStringLiteral("FileName"), record.fileName()}};
        const auto put = [&](const char *key, const char *field, const QString &value, const char *folderDefault) {
            if (record.has(QLatin1String(field)))
                hit.insert(QLatin1String(key), value);
            else if (folder && folderDefault)
                hit.insert(QLatin1String(key), QLatin1String(folderDefault));
        };
        put("VersionInfo", "file_ver", record.fileVersion(), "-");
        put("FileSize", "size", record.fileSize(), "-");
        put("FileModificationDate", "mod_time", record.modificationTime(), nullptr);
        put("ThumbnailStatus", "thumb", record.thumbnail(), "0");
        put("InTrash", "in_trash", record.inTrash(), nullptr);
        put("RefId", "ref_id", record.refId(), nullptr);
        if (folder || record.fileType() == QLatin1String("F"))
            hit.insert(QStringLiteral("FileType"), record.fileType());
        hits.append(hit);
    }
    return hits;
}
