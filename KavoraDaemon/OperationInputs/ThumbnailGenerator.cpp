#include "KavoraDaemon/OperationInputs/ThumbnailGenerator.h"

#include "Platform/ChildProcess.h"
#include "Platform/KVProfileAccess.h"
#include "KavoraDaemon/CoreOperation/KavoraOperationStatistics.h"
#include "Platform/PropertyList.h"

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

bool ThumbnailGenerator::runMaker(const QStringList &arguments, const QString &folder,
                                  const KavoraEngineCredentials &owner, QByteArray *output, QString *error)
{
    ChildProcess child;
    child.setArguments(QStringList{makerProgram()} + arguments);
    child.setWorkingDirectory(folder);
    if (owner.switchesUser())
        child.setCredentials(owner.uid(), owner.gid(), owner.groups());
    child.setOutputMode(ChildProcess::Channel::StandardOutput, ChildProcess::Mode::Pipe);
    child.setOutputMode(ChildProcess::Channel::StandardError, ChildProcess::Mode::Pipe);
    if (!child.start(error))
        return false;
    child.waitForFinished();
    *output = child.readAllStandardOutput();
    if (child.exitCode() == 0 && !child.crashed())
        return true;
    *error = QStringLiteral("the thumbnail maker ended with status %1: %2")
                 .arg(child.exitCode())
                 .arg(QString::fromUtf8(child.readAllStandardError()).trimmed());
    return false;
}

ThumbnailGenerator::Result ThumbnailGenerator::generateThumbnailsSync()
{
    if (mWrittenList.isEmpty()) {
        Result nothing;
        nothing.finished = true;
        return nothing;
    }
    QByteArray output;
    QString error;
    const bool finished = runMaker({mDestinationFolder}, mDestinationFolder, mOwner, &output, &error);
    Result result = readReport(output, mWrittenList);
    result.finished = finished;
    result.error = error;
    const KVProfileAccess access = KVProfileAccess::forUser(mProfile);
    const KVProfileAccess::Scope scope(access);
    QFile::remove(listPath());
    mWrittenList.clear();
    return result;
}
