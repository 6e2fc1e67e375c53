#include "TempRoot.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

TempRoot::TempRoot()
    : mPrevious(qgetenv("KAVORA_ROOT")), mHadPrevious(qEnvironmentVariableIsSet("KAVORA_ROOT"))
{
    qputenv("KAVORA_ROOT", mDir.path().toUtf8());
}

TempRoot::~TempRoot()
{
    if (mHadPrevious)
        qputenv("KAVORA_ROOT", mPrevious);
    else
        qunsetenv("KAVORA_ROOT");
}

QString TempRoot::filePath(const QString &relative) const
{
    return QDir(mDir.path()).filePath(relative);
}

QString TempRoot::writeFile(const QString &relative, const QByteArray &content) const
{
    const QString target = filePath(relative);
    QDir().mkpath(QFileInfo(target).absolutePath());
    QFile file(target);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(content);
    return target;
}

QString builtProgram(const QString &relativePath)
{
    return QDir(QStringLiteral(KAVORA_BUILD_DIR)).filePath(relativePath);
}

QString sourceFile(const QString &relativePath)
{
    return QDir(QStringLiteral(KAVORA_SOURCE_DIR)).filePath(relativePath);
}
