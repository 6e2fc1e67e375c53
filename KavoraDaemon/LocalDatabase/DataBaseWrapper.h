#pragma once

// The file-list database wrapper that the local-backup database updates use.
// The daemon makes one at start-up; its tables and queries come with the
// local-backup database.
class DataBaseWrapper
{
public:
    DataBaseWrapper();
};
