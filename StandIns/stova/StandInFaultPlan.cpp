#include "StandIns/stova/StandInFaultPlan.h"

#include "StandIns/common/StandInFiles.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The counts are shared by every run against the storage root, whichever
// user runs the tool: a run as root leaves what it creates to the root's
// owner, so that the owner's later runs can still count and take faults.
void giveToTheRootsOwner(int fd, const std::string &stateFolder)
{
    struct stat root {};
    struct stat own {};
    if (fd < 0 || ::geteuid() != 0 || ::stat(StandInFiles::filePath(stateFolder, "..").c_str(), &root) != 0
        || ::fstat(fd, &own) != 0)
        return;
    // Only what this run made: a folder, or a file of one name; never what a
    // link or a second name of another file leads to.
    if (!S_ISDIR(own.st_mode) && !(S_ISREG(own.st_mode) && own.st_nlink == 1))
        return;
    (void)::fchown(fd, root.st_uid, root.st_gid);
}

// Holds an exclusive lock on the state folder while it lives.
class StateLock
{
public:
    explicit StateLock(const std::string &folder)
    {
        StandInFiles::makePath(folder);
        const int folderFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        giveToTheRootsOwner(folderFd, folder);
        if (folderFd >= 0)
            ::close(folderFd);
        mFd = ::open(StandInFiles::filePath(folder, "lock").c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
        giveToTheRootsOwner(mFd, folder);
        if (mFd >= 0)
            ::flock(mFd, LOCK_EX);
    }
    ~StateLock()
    {
        if (mFd >= 0)
            ::close(mFd);
    }
    StateLock(const StateLock &) = delete;
    StateLock &operator=(const StateLock &) = delete;

private:
    int mFd = -1;
};

// The JSON of a file; null when it is missing or not JSON.
StandInJson readJson(const std::string &path)
{
    std::string text;
    std::string error;
    return StandInFiles::readAll(path, &text) ? StandInJson::parse(text, &error) : StandInJson();
}

StandInJson readState(const std::string &path)
{
    const StandInJson state = readJson(path);
    return state.isObject() ? state : StandInJson::object();
}

// Rewritten in place and cut to its new length, never emptied first: on a
// file system mounted with discard, emptying a file frees its block and
// makes every run wait for the device.
void writeState(const std::string &folder, const std::string &path, const StandInJson &state)
{
    const std::string text = state.serialize();
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    giveToTheRootsOwner(fd, folder);
    if (::pwrite(fd, text.data(), text.size(), 0) == ssize_t(text.size()))
        (void)::ftruncate(fd, off_t(text.size()));
    ::close(fd);
}

// A counter of the state: a whole number, else 0.
int counter(const StandInJson &state, std::string_view key)
{
    const StandInJson &value = state[key];
    return value.isNumber() && double(value.toInt()) == value.toDouble() ? int(value.toInt()) : 0;
}

} // namespace

void StandInFaultPlan::begin(const std::string &storageRoot, const std::string &operation, const std::string &host,
                             int port)
{
    mStateFolder = StandInFiles::filePath(storageRoot, ".standin-state");
    mOperation = operation;
    mHost = host;
    mPort = port;
    const StandInJson plan = readJson(StandInFiles::filePath(storageRoot, "faults.json"));
    if (plan.isArray())
        mEntries = plan;

    StateLock lock(mStateFolder);
    const std::string statePath = StandInFiles::filePath(mStateFolder, "state.json");
    StandInJson state = readState(statePath);
    mRun = counter(state, "runs") + 1;
    state.set("runs", mRun);
    const std::string operationRuns = "runs:" + operation;
    mOperationRun = counter(state, operationRuns) + 1;
    state.set(operationRuns, mOperationRun);
    writeState(mStateFolder, statePath, state);
}

bool StandInFaultPlan::matches(const StandInJson &entry, int fileNumber) const
{
    if (entry.contains("run") && entry["run"].toInt() != mRun)
        return false;
    if (entry.contains("op") && entry["op"].toString() != mOperation)
        return false;
    if (entry.contains("opRun") && entry["opRun"].toInt() != mOperationRun)
        return false;
    return entry["file"].toInt() == fileNumber;
}

std::optional<StandInFault> StandInFaultPlan::take(int fileNumber)
{
    if (mEntries.size() == 0)
        return std::nullopt;
    StateLock lock(mStateFolder);
    const std::string statePath = StandInFiles::filePath(mStateFolder, "state.json");
    StandInJson state = readState(statePath);
    StandInJson fired = state["fired"].isObject() ? state["fired"] : StandInJson::object();
    for (size_t i = 0; i < mEntries.size(); ++i) {
        const StandInJson &entry = mEntries.elements()[i];
        const std::string key = std::to_string(i);
        if (!matches(entry, fileNumber) || counter(fired, key) >= entry["times"].toInt(1))
            continue;
        fired.set(key, counter(fired, key) + 1);
        state.set("fired", fired);
        writeState(mStateFolder, statePath, state);
        const std::string text
            = entry.contains("text") ? entry["text"].toString() : networkText(entry["error"].toString(), mHost, mPort);
        return StandInFault{text, int(entry["exit"].toInt(10)), entry["hold"].toBool(), entry["status"].toString(),
                            entry["lineAfter"].toBool()};
    }
    return std::nullopt;
}

std::string StandInFaultPlan::networkText(const std::string &kind, const std::string &host, int port)
{
    const std::string place = host + " (" + std::to_string(port) + ")";
    if (kind == "dns")
        return "kvstova: getaddrinfo: " + host + " " + std::to_string(port)
            + ": nodename nor servname provided, or not known";
    if (kind == "refused")
        return "kvstova: failed to connect to " + place + ": connection refused (111)";
    if (kind == "timeout")
        return "kvstova: io timeout after 900 seconds -- exiting";
    if (kind == "timedout")
        return "kvstova: failed to connect to " + place + ": Operation timed out (110)";
    if (kind == "down")
        return "kvstova: failed to connect to " + place + ": Network is down (100)";
    return "kvstova: failed to connect to " + place + ": Network is unreachable (101)";
}
