#pragma once
#include <QByteArray>
#include <QString>

// File names on Linux are bytes. The programs carry paths as Unicode text, so
// a name must be valid UTF-8 to be backed up; these helpers test that and
// give a readable form of a name that is not.
class KVNativeFileName
{
public:
    KVNativeFileName() = delete;

    // Whether the bytes are well-formed UTF-8 (no overlong forms, no
    // surrogates, nothing above U+10FFFF).
    static bool isValidUtf8(const QByteArray &name);

    // The name as text: well-formed sequences as their characters, every
    // other byte as "\x" and two upper-case hex digits ("caf\xE9.txt").
    static QString displayText(const QByteArray &name);

    // Why an item whose name is not UTF-8 is not backed up.
    static QString refusalReason(bool isFolder);
};
