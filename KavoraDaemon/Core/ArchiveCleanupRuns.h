#pragma once
#include <QString>

#include <memory>

// Which profiles have an archive cleanup at work. A cleanup run of a
// profile and account (the listing of a "start", the removal of a
// "deleted" list, an older account's listing) writes and reads the same
// list files in the profile's folder, and it runs off the command
// channel's thread: a second run of the same profile and account while one
// goes would append to the lists the first is writing, or read them half
// written. So a run first takes its claim; while the claim is held every
// other run of that profile and account is refused. Runs of other profiles
// or accounts go on side by side.
class ArchiveCleanupRuns
{
public:
    // Held while a run goes; the claim is given back when the last copy of
    // it goes.
    class Claim
    {
    public:
        explicit Claim(const QString &key) : mKey(key) {}
        ~Claim();
        Claim(const Claim &) = delete;
        Claim &operator=(const Claim &) = delete;

    private:
        QString mKey;
    };

    // The claim of the profile and account; empty when a run of theirs
    // holds it already (or either name is empty).
    static std::shared_ptr<Claim> claim(const QString &profile, const QString &account);
    static bool isRunning(const QString &profile, const QString &account);
    // What a refused request is told.
    static QString busyReason();
};
