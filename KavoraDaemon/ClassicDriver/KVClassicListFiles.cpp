#include "KavoraDaemon/ClassicDriver/KVClassicListFiles.h"

#include "Platform/AtomicFile.h"

KVClassicListFiles::KVClassicListFiles(QString folder, int pathsPerList, QString nameFormat)
    : mFolder(std::move(folder)),
      mPathsPerList(qMax(1, pathsPerList)),
      mNameFormat(std::move(nameFormat))
{
}

QString KVClassicListFiles::pathOf(qint64 number) const
{
    return mFolder + QLatin1Char('/') + mNameFormat.arg(number);
}

bool KVClassicListFiles::write(const QStringList &paths, QString *error)
{
    for (qsizetype start = 0; start < paths.size(); start += mPathsPerList) {
        // A list is handed out only once it is whole, and a run's lists are
        // made anew by the next run: waiting for the disk once per list
        // would only hold back the engines' first lists.
        QString reason;
        if (!AtomicFile::writeWorkingFile(pathOf(mWritten), paths.mid(start, mPathsPerList).join(QLatin1Char('\n')).toUtf8(),
                                          &reason)) {
            *error = QStringLiteral("cannot write the list file %1: %2").arg(pathOf(mWritten), reason);
            return false;
        }
        ++mWritten;
    }
    return true;
}

QString KVClassicListFiles::take()
{
    return mTaken < mWritten ? pathOf(mTaken++) : QString();
}
