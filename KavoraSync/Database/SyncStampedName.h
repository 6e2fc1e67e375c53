#pragma once
#include <QString>
#include <functional>

// Names that begin with a time stamp and never collide: several writers (of
// this process and of others) put files into the same folders, and two of
// them may write in the same millisecond.
class SyncStampedName
{
public:
    SyncStampedName() = delete;

    // Outcome of one attempt to take a name.
    enum class Claim { Taken, Exists, Failed };

    // Offers "<folder>/<stamp><suffix>" to claim, with the stamp of now (never
    // earlier than a stamp this process gave out before), and moves the stamp
    // one millisecond on for as long as claim answers Exists. Returns the
    // path taken, or empty when claim failed.
    static QString claim(const QString &folder, const QString &suffix,
                         const std::function<Claim(const QString &path)> &claim);

    // Creates an empty file exclusively (O_EXCL), mode 0600.
    static Claim createExclusively(const QString &path);
};
