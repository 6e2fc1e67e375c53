#pragma once
#include <QByteArray>
#include <QString>
#include <QVariant>

// Property lists read by the list library into QVariant trees, behind the
// bounds every reader of outside input keeps. PropertyList reads the binary
// form here; the XML form has a reader of its own, which its tests hold to
// what this one reads.
namespace PropertyListLibrary {

// Whether the bytes are the binary form, as the library tells them apart.
bool isBinary(const QByteArray &data);

// Why the bytes are refused before any reader sees them: empty, larger
// than the file bound, nested deeper or unfolding into more values than
// the bounds allow (*pastBound then), or a binary list whose string holds a
// NUL. Empty when they may be read.
QString refusal(const QByteArray &data, bool *pastBound);

// refusal(), then the library's reading of what it let through (either
// form): an invalid QVariant and a message in *error when it reads nothing;
// *pastBound, when given, tells a refusal past a bound.
QVariant read(const QByteArray &data, QString *error = nullptr, bool *pastBound = nullptr);

} // namespace PropertyListLibrary
