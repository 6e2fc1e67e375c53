/*
 * Reads and writes whole files for the tests, with writeScript() built on write() and
 * readOrMissing() on read(). Only a failed write marks the running test as failed; a failed read
 * is left to the caller to notice.
 */
#include "tests/Support/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

QString TestFiles::write(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    // A short write counts as a failure too, not only a file that will not open.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(content) != content.size())
        ADD_FAILURE() << "cannot write " << qPrintable(path) << ": " << qPrintable(file.errorString());
    return path;
}

QByteArray TestFiles::read(const QString &path, bool *exists)
{
    QFile file(path);
    const bool opened = file.open(QIODevice::ReadOnly);
    if (exists)
        *exists = opened;
    return opened ? file.readAll() : QByteArray();
}

QByteArray TestFiles::readOrMissing(const QString &path)
{
    bool exists = false;
    const QByteArray content = read(path, &exists);
    return exists ? content : QByteArrayLiteral("<missing>");
}

QString TestFiles::writeScript(const QString &path, const QByteArray &body, QFileDevice::Permissions permissions)
{
    write(path, "#!/bin/sh\n" + body);
    // Set explicitly after the write, so the umask takes nothing away and a script left from
    // before gets these permissions too.
    QFile::setPermissions(path, permissions);
    return path;
}
