#pragma once

class DBManager;

// Told when an event database updater's thread has ended.
class DBManagerDelegate
{
public:
    virtual ~DBManagerDelegate() = default;
    virtual void didDBOperationStoped(DBManager *manager) { (void)manager; }
};
