#include "ThumbnailGenerator.h"

#include "ChildProcess.h"
#include "KVProfileAccess.h"
#include "KavoraOperationStatistics.h"
#include "PropertyList.h"

#include <QCoreApplication>
#include <QFile>

const QString ThumbnailGenerator::kListName = QStringLiteral("source.trthmtxt");

void ThumbnailGenerator::saveSourceFilesList(const QString &path)
{
    if (path.isEmpty() || !KavoraOperationStatistics::isSupportedFileType(path))
        return;
    mFilesListArray << path;
    if (mFilesListArray.size() == kBatchSize)
        writeSourceFilesList();
}

// The list lies in the batch folder, which belongs to the profile's user:
// it is written with that user's rights.
void ThumbnailGenerator::writeSourceFilesList()
{
    if (mFilesListArray.isEmpty())
        return;
    const KVProfileAccess access = KVProfileAccess::forUser(mProfile);
    {
        const KVProfileAccess::Scope scope(access);
        PropertyList::writeFile(listPath(), QVariantList(mFilesListArray.cbegin(), mFilesListArray.cend()));
    }
    mWrittenList = mFilesListArray;
    ++mFileCounter;
    mFilesListArray.clear();
}

QString ThumbnailGenerator::makerProgram()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/KavoraThumbnailMaker");
}

ThumbnailGenerator::Result ThumbnailGenerator::readReport(const QByteArray &output, const QStringList &list)
{
    Result result;
    const QList<QByteArray> lines = output.split('\n');
    for (qsizetype i = 0; i < list.size(); ++i) {
        const QByteArray line = lines.value(i);
        if (line == "ok")
            ++result.made;
        else if (line.startsWith("failed "))
            result.failures.append({list.at(i), QString::fromUtf8(line.mid(7))});
        else
            result.failures.append({list.at(i), QStringLiteral("the thumbnail maker gave no answer")});
    }
    return result;
}

ThumbnailGenerator::Result ThumbnailGenerator::generateThumbnailsSync()
{
    Result result;
    if (mWrittenList.isEmpty()) {
        result.finished = true;
        return result;
    }
    ChildProcess child;
    child.setArguments({makerProgram(), mDestinationFolder});
    child.setWorkingDirectory(mDestinationFolder);
    if (mOwner.switchesUser())
        child.setCredentials(mOwner.uid(), mOwner.gid(), mOwner.groups());
    child.setOutputMode(ChildProcess::Channel::StandardOutput, ChildProcess::Mode::Pipe);
    child.setOutputMode(ChildProcess::Channel::StandardError, ChildProcess::Mode::Pipe);
    QString error;
    if (!child.start(&error)) {
        result.error = error;
    } else {
        child.waitForFinished();
        result = readReport(child.readAllStandardOutput(), mWrittenList);
        result.finished = child.exitCode() == 0 && !child.crashed();
        if (!result.finished)
            result.error = QStringLiteral("the thumbnail maker ended with status %1: %2")
                               .arg(child.exitCode())
                               .arg(QString::fromUtf8(child.readAllStandardError()).trimmed());
    }
    const KVProfileAccess access = KVProfileAccess::forUser(mProfile);
    const KVProfileAccess::Scope scope(access);
    QFile::remove(listPath());
    mWrittenList.clear();
    return result;
}
