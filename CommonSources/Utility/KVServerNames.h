#pragma once
#include <QString>

// Names a storage server, a search or the dashboard hands over become local
// paths (a file of the sync folder, a restored file, a version fetched) only
// after this check, made once where the name is read. Every program uses the
// same one, so that a name one of them refuses no other takes.
class KVServerNames
{
public:
    KVServerNames() = delete;

    // The longest component and the longest path the kernel takes.
    static constexpr int kMaxComponentBytes = 255;
    static constexpr int kMaxNameBytes = 4095;

    // Why a name from the top of a folder ("/Docs/a.txt"; a folder may end in
    // one "/") may not become a path below that folder; empty when it may.
    // Refused: an empty name or "/" alone, a name that does not start with
    // "/" (joined to the folder it would name a sibling), one that is
    // absolute after its leading "/" ("//etc"), an empty, "." or ".."
    // component, any control character (NUL, line breaks, escapes), which
    // no list, trace or terminal carries unchanged, and a name no file
    // system here can hold: a component over kMaxComponentBytes or the whole
    // over kMaxNameBytes, counted in UTF-8 as the kernel counts them.
    static QString refusalReason(const QString &name);
    static bool isAcceptable(const QString &name) { return refusalReason(name).isEmpty(); }
    // The same for a name a program kept in its own record (a ledger, a
    // list of work under way) from a name so checked: a file's or a
    // folder's path from the top of the folder, without a trailing "/".
    // What such a record holds came from a server and lay on disk since:
    // it is read back only when it passes.
    static bool isAcceptableRecord(const QString &name)
    {
        return !name.endsWith(QLatin1Char('/')) && isAcceptable(name);
    }
    // The same for a name as a folder's listing gives it, with or without
    // its leading "/" ("a.txt", "sub/b.txt", "/sub/").
    static QString entryRefusalReason(const QString &name);
    // Whether any component is "..": the one climb every caller refuses,
    // also where the rest of the name is checked otherwise.
    static bool hasClimbingComponent(const QString &name);
    // Whether the name holds a control character.
    static bool hasControlCharacter(const QString &name);
    // The name as a trace line may show it: control characters as \uXXXX.
    static QString printable(const QString &name);
};
