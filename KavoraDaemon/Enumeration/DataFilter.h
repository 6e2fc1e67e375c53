#pragma once
#include "KavoraDaemon/Enumeration/FolderPath.h"

// The path filter of the change capture: a folder watch list.
class DataFilter
{
public:
    // Replaces the watch list; an empty list lets nothing through.
    void SetFolders(const QStringList &folders) { mFolders.SetFolders(folders); }
    // 1 when the path lies in the watch list, -1 otherwise.
    int FileChangeEvent(const FileRef &file, int operation);

private:
    FolderPath mFolders;
};
