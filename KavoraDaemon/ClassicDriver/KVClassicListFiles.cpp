#include "KVClassicListFiles.h"

#include <QSaveFile>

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
        QSaveFile file(pathOf(mWritten));
        const QByteArray text = paths.mid(start, mPathsPerList).join(QLatin1Char('\n')).toUtf8();
        if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.commit()) {
            *error = QStringLiteral("cannot write the list file %1: %2").arg(file.fileName(), file.errorString());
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
