#pragma once

// The owner of a check-box tree: told to redisplay and to store the set.
class TreeViewControllerProtocol
{
public:
    virtual ~TreeViewControllerProtocol() = default;
    // Called on the window's thread after the states of nodes changed.
    virtual void reloadData() {}
    virtual void saveDataToDisk() {}
    // Stores the set after the tree itself changed it (a path added or
    // taken out); at once unless the owner stores it in the background.
    virtual void saveChangedSet() { saveDataToDisk(); }
};
