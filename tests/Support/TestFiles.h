#pragma once
#include <QByteArray>
#include <QFileDevice>
#include <QString>

// Files a test writes and reads back, the one set of helpers every test
// folder uses. A file that cannot be written is a failure of the running
// test (it goes on, as an EXPECT does), so a missing fixture never passes
// for an empty one.
namespace TestFiles {

// Writes the bytes to path, making its folders; returns path.
QString write(const QString &path, const QByteArray &content);
// The whole file; empty when it cannot be read, and then *exists is false.
QByteArray read(const QString &path, bool *exists = nullptr);
// The whole file, or "<missing>" when it cannot be read: an expectation of
// a file's contents then tells a missing file from an empty one.
QByteArray readOrMissing(const QString &path);
// An executable shell script: "#!/bin/sh", a line feed and the body, for
// the owner alone to read, write and run unless told otherwise; returns path.
QString writeScript(const QString &path, const QByteArray &body,
                    QFileDevice::Permissions permissions = QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                           | QFileDevice::ExeOwner);

} // namespace TestFiles
