#pragma once
#include <QDateTime>
#include <QString>

// Names of the copies that keep both sides of an edit made on two computers
// at once: "<name> (conflict <computer> <yyyy-mm-dd hh-mm-ss>)<.ext>" beside
// the file, synced like any other file.
namespace SyncConflictCopy {

// The copy's relative path for a file's relative path; number 0 is the plain
// form, a higher one ends the mark with " <number>" (the plain form taken).
QString name(const QString &relativePath, const QString &computer, const QDateTime &when, int number = 0);

// The computer's name as it may stand in a file name (no "/", no control
// characters, never empty).
QString computerPart(const QString &computerName);

} // namespace SyncConflictCopy
