#pragma once
#include "KavoraDaemon/Logging/ClientOnlineLogController.h"

// The daemon's one shared session-file controller: the classic runs write
// their session lines to it, and their end-of-operation report stages its
// upload with the account it is set up for then. Made on first use; never
// destroyed. It differs from an operation's own controller in that every
// line ends in CR LF and a session file whose upload failed is not kept
// for the next one: the next run's report has its own.
class OnlineLogController : public ClientOnlineLogController
{
public:
    static OnlineLogController *SharedOnlineLogController();

    // The account fields of an upload (user, password, server, port, tool,
    // key and computer), leaving the session folder, the start time, the
    // status and the continuous-backup mode as its users set them.
    void setUploadAccount(const Setup &account);
    void SetSessionPath(const QString &folder);
    void setOperationStartTime(const QString &time);
    QString operationStartTime() const;

private:
    OnlineLogController()
        : ClientOnlineLogController(Variant::Shared)
    {
    }
};
