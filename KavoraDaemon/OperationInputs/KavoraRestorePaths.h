#pragma once
#include <QString>
#include <QStringList>
#include <QVariantMap>

// The path rules of restore input lists: the marker of lists that hold full
// account paths, the snapshot folders of the older account type, the names
// of stored file versions, and the check that keeps a name from the server
// from becoming a path outside the restore destination.
class KavoraRestorePaths
{
public:
    KavoraRestorePaths() = delete;

    // First line of a list whose paths are full account paths.
    static const QString kFullPathMarker;

    // The stored name of one version of a file: the name, "_TRVER" and the
    // version with at least three digits ("a.txt_TRVER007", "a.txt_TRVER012",
    // "a.txt_TRVER1234"), the one form the storage tool names versions by.
    static QString versionedName(const QString &name, qint64 version);
    // The same for a version as a listing or a request gives it ("12");
    // empty when the text is not a whole number of 0 or more.
    static QString versionedName(const QString &name, const QString &version);

    // Why a name may not go into a restore list (it holds a line break, which
    // the one-path-a-line list cannot carry, or a ".." component, which would
    // lead out of the restore destination); empty when it may.
    static QString refusalReason(const QString &name);
    // Why a name found by searching a folder may not be restored from that
    // folder: it does not lie below the folder, or refusalReason holds for
    // it; empty when it may.
    static QString refusalReasonBelowFolder(const QString &name, const QString &folder);
    // The account path of a restore-list line or a reported name without
    // the parts that differ between the two: "." and empty components, the
    // leading "/", brackets or quotes around it and a version suffix; of a
    // line with a "./" mark, only the part after the mark.
    static QString comparableName(const QString &name);
    // Where an item of the older account type was backed up from: its path
    // on the server without the snapshot folder and the computer's folder
    // ("/BackUp_nightly.3_x/mac/home/a/f" -> "/home/a/f"); "" when nothing
    // lies below the computer's folder.
    static QString olderAccountOriginalPath(const QString &serverPath);
    // A list line of the older account type that puts the file back into
    // its own place when the restore goes into `folder`, the folder its item
    // came from: "./" marks where the kept part of the path begins
    // ("/mac/home/a/f", "/home" -> "/mac/home/./a/f"). The line as it is when
    // the file does not lie below that folder.
    static QString inOriginalPlaceLine(const QString &line, const QString &folder);
    // The part of a list line the restore writes below its location: what
    // follows the "./" mark, or the whole line.
    static QString keptPart(const QString &line);
    // QDir::cleanPath of a path, without its work for a path that is clean
    // already (a restore asks it several times of every listed file).
    static QString cleanPath(const QString &path);
    // How the tool places a list's lines below the restore location: by the
    // path relative to the list's root line, by the name alone (a list of
    // full paths, whose lines go back without their folders), or by what
    // follows the "./" mark (the older account type's engine).
    enum class Placement { BelowRoot, NameOnly, AfterMark };
    // The local file a line of a restore list lands on; empty when the line
    // names none below the location.
    static QString targetOfLine(const QString &line, const QString &restoreLocation, Placement placement);
    // The printed form of a file group of a local restore ({folder: [names]}),
    // which also serves as the root path of its search.
    static QString describeFileGroup(const QVariantMap &group);
};
