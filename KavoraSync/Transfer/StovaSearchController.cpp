#include "KavoraSync/Transfer/StovaSearchController.h"

#include "CommonSources/StovaLib/StovaArgumentFile.h"

#include "CommonSources/Utility/KVServerNames.h"
#include "CommonSources/StovaLib/StovaFileListHandler.h"
#include "KavoraSync/Transfer/SyncToolInvocation.h"
#include "KavoraSync/Database/SyncTrace.h"
#include "CommonSources/StovaLib/TRSYNCParser.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

using kavora::sync::StovaSearchController;

namespace {

const QString kToolErrorMark = QStringLiteral("kvstova error:");
// A folder the account does not hold (any more): nothing to bring down.
const QString kFolderNotOnServer = QStringLiteral("Path not Found");
// Hits go to the delegate in lists of at most this many, so a large folder
// is never held whole in memory.
constexpr int kHitsPerHandOver = 1000;

const char *const kHitKeys[] = {"FileName", "VersionInfo", "FileSize", "FileModificationDate",
                                "ThumbnailStatus", "InTrash", "ref_id", "FileType"};
const char *const kHitLineKeys[] = {"fname", "file_ver", "size", "mod_time", "thumb", "in_trash", "ref_id", "restype"};

QString hitValue(const StovaFileListHandler &record, int position)
{
    switch (position) {
    case 0: return record.fileName();
    case 1: return record.fileVersion();
    case 2: return record.fileSize();
    case 3: return record.modificationTime();
    case 4: return record.thumbnail();
    case 5: return record.inTrash();
    case 6: return record.refId();
    default: return record.fileType();
    }
}

// Output and error files of one run; several runs may share the folder.
QString searchRunFile(const QString &folder, const QString &kind)
{
    static std::atomic<int> runs{0};
    return QStringLiteral("%1/Search-%2-%3-%4").arg(folder).arg(QCoreApplication::applicationPid()).arg(++runs).arg(kind);
}

} // namespace

QVariantMap StovaSearchController::hitForLine(const QString &line)
{
    StovaFileListHandler record;
    if (TRSYNCParser::ParseLineStr(line, &record, 1) != TRSYNCParser::Parsed || record.fileName().isEmpty())
        return {};
    QVariantMap hit;
    for (int i = 0; i < 8; ++i) {
        if (!record.has(QLatin1String(kHitLineKeys[i])))
            break;
        hit.insert(QLatin1String(kHitKeys[i]), hitValue(record, i));
    }
    return hit;
}

QStringList StovaSearchController::arguments(const QString &outputFile, const QString &errorFile) const
{
    const QStringList account = SyncToolInvocation::accountArguments(mUserObject);
    QStringList arguments{QStringLiteral("--encode"), QStringLiteral("--timeout=100"), QStringLiteral("--xml-output"),
                          QStringLiteral("--search")};
    if (isFolderVersionRestore)
        arguments << QStringLiteral("--file") << QStringLiteral("--prv-versions=%1").arg(folderVersion);
    return arguments + QStringList{account.at(0), account.at(1), account.at(2), account.at(3), QStringLiteral("--ref-id"),
                                   QStringLiteral("--o=") + outputFile, QStringLiteral("--e=") + errorFile,
                                   SyncToolInvocation::remoteSpec(mUserObject, mRootPath + mSearchkey)};
}

bool StovaSearchController::startSearch()
{
    mIsRunning = true;
    mSearchWasCancelled = false;
    QDir().mkpath(mOutputFolder);
    const QString outputFile = searchRunFile(mOutputFolder, QStringLiteral("out"));
    const QString errorFile = searchRunFile(mOutputFolder, QStringLiteral("err"));
    const QStringList arguments = this->arguments(outputFile, errorFile);
    SyncTrace::daemon(QStringLiteral("startSearch arguments:%1 ").arg(StovaArgumentFile::traceText(arguments)));
    if (mDelegateObj)
        mDelegateObj->searchDidStart(this);
    const SyncToolInvocation::Result run =
        SyncToolInvocation::run(mKVSExecutorPath, arguments, [this] { return mSearchWasCancelled.load(); });
    QString error = run.error.trimmed();
    bool ended = !mSearchWasCancelled;
    if (ended && (run.exitCode != 0 || error.contains(kToolErrorMark)) && !error.contains(kFolderNotOnServer)) {
        ended = false;
        if (error.isEmpty())
            error = QStringLiteral("%1 the search ended with exit %2").arg(kToolErrorMark).arg(run.exitCode);
    }
    if (ended && !outputIsClean(outputFile, &error))
        ended = false;
    if (ended) {
        handOverHits(outputFile);
        ended = !mSearchWasCancelled;
    }
    QFile::remove(outputFile);
    mIsRunning = false;
    if (mSearchWasCancelled) {
        SyncTrace::daemon(QStringLiteral("Search of %1 cancelled").arg(mRootPath));
        return false;
    }
    if (!mDelegateObj)
        return ended;
    if (ended)
        mDelegateObj->searchDidFinishSuccessfully(this);
    else
        mDelegateObj->searchDidFailWithError(error, this);
    return ended;
}

bool StovaSearchController::outputIsClean(const QString &outputFile, QString *error)
{
    QFile output(outputFile);
    if (!output.open(QIODevice::ReadOnly))
        return true; // no output: no hits
    while (!output.atEnd()) {
        const QString line = QString::fromUtf8(output.readLine()).trimmed();
        if (line.contains(kToolErrorMark)) {
            *error = line;
            return false;
        }
    }
    return true;
}

void StovaSearchController::handOverHits(const QString &outputFile)
{
    QFile output(outputFile);
    if (!output.open(QIODevice::ReadOnly))
        return;
    QVariantList hits;
    while (!output.atEnd() && !mSearchWasCancelled) {
        const QVariantMap hit = hitForLine(QString::fromUtf8(output.readLine()).trimmed());
        if (hit.isEmpty())
            continue;
        // A hit's name becomes a path of the sync folder like a listed one.
        const QString name = hit.value(QStringLiteral("FileName")).toString();
        if (const QString reason = KVServerNames::refusalReason(name); !reason.isEmpty()) {
            SyncTrace::daemon(QStringLiteral("Search hit refused, it is left out: \"%1\": %2")
                                  .arg(KVServerNames::printable(name), reason));
            if (mDelegateObj)
                mDelegateObj->searchDidRefuseHit(name, reason, this);
            continue;
        }
        hits.append(hit);
        if (hits.size() == kHitsPerHandOver && mDelegateObj) {
            mDelegateObj->searchDidReceiveData(hits, this);
            hits.clear();
        }
    }
    if (!hits.isEmpty() && mDelegateObj && !mSearchWasCancelled)
        mDelegateObj->searchDidReceiveData(hits, this);
}
