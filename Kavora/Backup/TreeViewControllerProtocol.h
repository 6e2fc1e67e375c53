#pragma once

class TreeViewNode;

// The owner of a check-box tree: told to redisplay and to store the set.
class TreeViewControllerProtocol
{
public:
    virtual ~TreeViewControllerProtocol() = default;
    // Called on the window's thread after the states of nodes changed.
    virtual void reloadData() {}
    // Called on the window's thread after a tick changed the state of
    // node, of the folders above it and, withShownChildren, of the nodes
    // shown below it; nothing else changed.
    virtual void reloadNode(TreeViewNode *, bool) { reloadData(); }
    virtual void saveDataToDisk() {}
    // Stores the set after the tree itself changed it (a path added or
    // taken out); at once unless the owner stores it in the background.
    virtual void saveChangedSet() { saveDataToDisk(); }
};
