#pragma once
#include <functional>

// How a rename the watcher saw in the sync folder reaches the server,
// decided from where its two names stand: a move into or out of what is
// left out of sync is a new file or a deletion, a new name other platforms
// cannot hold goes as a deletion (the file comes back once renamed), and
// the engine's own renames (a server rename made here) send nothing.
class SyncLocalRenameRule
{
public:
    struct Facts
    {
        bool oldLeftOut = false;     // excluded, unselected, or a name never sent
        bool newLeftOut = false;     // excluded or unselected
        bool newCompatible = true;   // the new name is one other platforms hold
        std::function<bool()> ownRename; // the engine made this rename itself
    };
    enum class As {
        Nothing,           // both names are out of sync, or the engine's own rename
        Created,           // moved into sync: a new file
        Deleted,           // moved out of sync: a deletion
        DeletedAndCreated, // renamed to a name that cannot go up yet
        Rename,
    };
    static As decide(const Facts &facts);
};
