#pragma once
#include <QString>

#include <memory>

class KVSupportFileManager;
class KavoraUserData;

// What the restore list creator asks of its manager beyond the list
// creators' protocol (KavoraOperationProcessesFilesCreatorProtocol): the
// account, the path table and the proxy option its searches run with. The
// restore manager implements both.
class KavoraRestoreFilesCreatorDelegate
{
public:
    virtual ~KavoraRestoreFilesCreatorDelegate() = default;

    virtual std::shared_ptr<KavoraUserData> userObject() const = 0;
    // The path table of the operation's account, profile and destination.
    virtual KVSupportFileManager &filePathManager() = 0;
    // The storage tool's proxy option ("--proxy=" when none is in use).
    virtual QString proxyArgument() const = 0;
};
