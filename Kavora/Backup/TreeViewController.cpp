/*
 * Keeps what is chosen in two places: the check states of loaded nodes, and a pending set of paths
 * whose nodes are not loaded. A tick changes one node, spreads down to its loaded content and up
 * through its ancestors, then drops the pending paths it covers. Adding or removing a path goes
 * through its node where there is one and can fall back on the pending set. A snapshot joins both
 * places into one list of paths. The mutex guards the pending set and its change count, not the
 * nodes, which belong to the window's thread.
 */
#include "Kavora/Backup/TreeViewController.h"

#include "Kavora/Backup/TreeViewControllerProtocol.h"
#include "Kavora/Backup/TreeViewNode.h"

#include <QMutexLocker>

#include <algorithm>
#include <utility>

namespace {

// Whether a path lies below the folder, for a walk of many paths: the
// folder's prefix is made once, not once per path.
auto belowFolder(const QString &folder)
{
    // The closing slash keeps siblings apart: /home/ab does not lie below /home/a. The folder /
    // already ends in one and must not get a second, or nothing would match.
    return [prefix = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/')](const QString &path) {
        return path.startsWith(prefix);
    };
}

QString withoutTrailingSlash(const QString &path)
{
    // The size test keeps / itself from becoming an empty path.
    return path.size() > 1 && path.endsWith(QLatin1Char('/')) ? path.chopped(1) : path;
}

// The folder above a path in the file system; "" above "/".
QString parentFolderPath(const QString &path)
{
    // The empty result is what ends the callers' upward loops: /home/a gives /home, then /, then
    // "".
    if (path == QLatin1String("/") || path.isEmpty())
        return QString();
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash <= 0 ? QStringLiteral("/") : path.left(slash);
}

// Looks at direct, loaded children only, and is false for a folder without them; callers that need
// to know about the rest also ask hasUnlistedChildren().
bool hasChildInState(TreeViewNode *node, std::initializer_list<qint64> states)
{
    const QList<TreeViewNode *> &children = node->children();
    return std::any_of(children.cbegin(), children.cend(), [&](const TreeViewNode *child) {
        return std::find(states.begin(), states.end(), child->checkState()) != states.end();
    });
}

} // namespace

TreeViewController::TreeViewController() = default;
// Defined here, where TreeViewNode is complete: the header only declares it, and the unique_ptr
// needs the full type to delete the root.
TreeViewController::~TreeViewController() = default;

void TreeViewController::setRootNodeWithPath(const QString &path)
{
    clearAllNodes();
    mRoot = std::make_unique<TreeViewNode>(path, nullptr, TreeViewNode::Mixed, true);
    mMapTable.insert(path, mRoot.get());
}

void TreeViewController::clearAllNodes()
{
    // The index goes first, so that it never holds pointers to deleted nodes.
    mMapTable.clear();
    mRoot.reset();
}

TreeViewController::Nodes TreeViewController::takeAllNodes()
{
    // Moving leaves mRoot null and the exchange leaves an empty index, so lookups after this find
    // nothing instead of nodes now owned by the caller.
    return {std::move(mRoot), std::exchange(mMapTable, {})};
}

void TreeViewController::registerSubtree(TreeViewNode *node)
{
    mMapTable.insert(node->fullPath(), node);
    if (node->isAFile())
        return;
    for (qsizetype index = 0; index < node->numberOfChildren(); ++index)
        registerSubtree(node->childAtIndex(index));
}

void TreeViewController::unregisterSubtree(TreeViewNode *node)
{
    // The entry may belong to another node registered later under the same path; that one must
    // stay.
    if (mMapTable.value(node->fullPath()) == node)
        mMapTable.remove(node->fullPath());
    for (qsizetype index = 0; index < node->numberOfChildren(); ++index)
        unregisterSubtree(node->childAtIndex(index));
}

void TreeViewController::installChildren(TreeViewNode *folder, const QList<TreeViewNode *> &children)
{
    // Nodes that are not kept leave the index while the folder still lists them; after setChildren
    // they could no longer be reached from here. Nodes in both lists keep their entries.
    for (qsizetype index = 0; index < folder->numberOfChildren(); ++index) {
        TreeViewNode *old = folder->childAtIndex(index);
        if (!children.contains(old))
            unregisterSubtree(old);
    }
    folder->setChildren(children);
    folder->setIsExpanded(true);
    mMapTable.reserve(mMapTable.size() + children.size());
    for (TreeViewNode *child : children)
        registerSubtree(child);
}

// ================= the pending set

QSet<QString> TreeViewController::mBackupSet() const
{
    QMutexLocker lock(&mMutex);
    // The copy is made under the lock but shares its data with the set, so it is cheap even for a
    // large one; a later change detaches the two.
    return mPending;
}

void TreeViewController::setMBackupSet(QSet<QString> paths)
{
    QMutexLocker lock(&mMutex);
    mPending = std::move(paths);
    ++mPendingChanges;
}

quint64 TreeViewController::pendingChanges() const
{
    QMutexLocker lock(&mMutex);
    return mPendingChanges;
}

// With only /a/b pending, asking for /a gives Mixed and asking for /a/b gives Checked and removes
// it. Asking for /a again then gives Unchecked, so a folder has to be asked about before its
// content.
int TreeViewController::consumePendingState(const QString &path)
{
    QMutexLocker lock(&mMutex);
    if (mPending.remove(path)) {
        ++mPendingChanges;
        return TreeViewNode::Checked;
    }
    // Takes the mutex a second time on the same thread, which is why it is a recursive one.
    return hasPendingBelow(path) ? TreeViewNode::Mixed : TreeViewNode::Unchecked;
}

bool TreeViewController::hasPendingBelow(const QString &folder) const
{
    QMutexLocker lock(&mMutex);
    return std::any_of(mPending.cbegin(), mPending.cend(), belowFolder(folder));
}

QSet<QString> TreeViewController::exchangePending(QSet<QString> paths)
{
    QMutexLocker lock(&mMutex);
    // A swap keeps the time under the lock short, and the replaced set is freed by the caller,
    // outside it.
    mPending.swap(paths);
    ++mPendingChanges;
    return paths;
}

void TreeViewController::clearBackupSet()
{
    QMutexLocker lock(&mMutex);
    mPending.clear();
    ++mPendingChanges;
}

// A chosen or unchosen node covers everything below it.
void TreeViewController::removePendingAt(const QString &path)
{
    QMutexLocker lock(&mMutex);
    const auto below = belowFolder(path);
    // For /a this takes /a and /a/b but not /ab.
    const auto atOrBelow = [&](const QString &pending) { return pending == path || below(pending); };
    // Looked through before it is changed (copied, when a snapshot shares it).
    if (std::any_of(mPending.cbegin(), mPending.cend(), atOrBelow)) {
        mPending.removeIf(atOrBelow);
        ++mPendingChanges;
    }
}

// ================= checking

void TreeViewController::toggleCheckboxStateforNode(TreeViewNode *node)
{
    // The hidden root has no box of its own and cannot be toggled.
    if (!node || node == mRoot.get())
        return;
    const qint64 state = node->checkState();
    const qint64 parentState = node->parent() ? node->parent()->checkState() : TreeViewNode::Unchecked;
    // The node's state and its parent's choose how the change climbs: A unticks inside a ticked
    // folder, B ticks inside an unticked one, C ticks inside a partly ticked one, D unticks there.
    // Pairs that fit none, such as Checked under Unchecked, change nothing.
    enum Walk { A, B, C, D, None } walk = None;
    if (state == TreeViewNode::Checked && parentState == TreeViewNode::Checked)
        walk = A;
    else if (state == TreeViewNode::Unchecked && parentState == TreeViewNode::Unchecked)
        walk = B;
    else if ((state == TreeViewNode::Unchecked && parentState != TreeViewNode::Unchecked)
             || (state == TreeViewNode::Mixed && parentState == TreeViewNode::Mixed))
        walk = C;
    else if (state == TreeViewNode::Checked && parentState == TreeViewNode::Mixed)
        walk = D;
    if (walk == None)
        return;
    node->setCheckBoxState(walk == A || walk == D ? TreeViewNode::Unchecked : TreeViewNode::Checked);
    // Done before the climb, while the walk below looks at the ancestors' direct children, of
    // which this node is already in its new state.
    if (node->isExpanded())
        updateChildNode(node);
    bool flag = true;
    for (TreeViewNode *ancestor = node->parent(); ancestor; ancestor = ancestor->parent()) {
        if (walk == A) {
            // Unticking one of two ticked files leaves the other ticked, so the folder becomes
            // Mixed; the cleared flag then makes each folder above Mixed without looking at its
            // children.
            if (flag && hasChildInState(ancestor, {TreeViewNode::Checked})) {
                ancestor->setCheckBoxState(TreeViewNode::Mixed);
                flag = false;
            } else {
                ancestor->setCheckBoxState(flag ? TreeViewNode::Unchecked : TreeViewNode::Mixed);
            }
        } else if (walk == B) {
            // A folder becomes Checked only when its whole content is listed and ticked, because a
            // checked folder stands for all of it. Ticking one of two unticked files gives Mixed,
            // ticking a sole file gives Checked.
            if (flag && (hasChildInState(ancestor, {TreeViewNode::Unchecked, TreeViewNode::Mixed}) || ancestor->hasUnlistedChildren())) {
                ancestor->setCheckBoxState(TreeViewNode::Mixed);
                flag = false;
            } else {
                ancestor->setCheckBoxState(flag ? TreeViewNode::Checked : TreeViewNode::Mixed);
            }
        } else if (walk == C) {
            // The first ancestor with something unticked, partly ticked or unlisted keeps its
            // state, and so do those above it. Otherwise it becomes Checked and the next one is
            // looked at.
            if (hasChildInState(ancestor, {TreeViewNode::Unchecked, TreeViewNode::Mixed}) || ancestor->hasUnlistedChildren())
                break;
            ancestor->setCheckBoxState(TreeViewNode::Checked);
        } else {
            if (hasChildInState(ancestor, {TreeViewNode::Checked, TreeViewNode::Mixed}))
                break;
            ancestor->setCheckBoxState(TreeViewNode::Unchecked);
        }
    }
    // The climb may have changed the root too. It goes back to Mixed so that a top-level node is
    // always toggled by C or D.
    if (mRoot)
        mRoot->setCheckBoxState(TreeViewNode::Mixed);
    // Without this, unticking /a while /a/b is pending would leave /a/b in the set.
    removePendingAt(node->fullPath());
    if (mDelegate)
        mDelegate->reloadNode(node, node->isExpanded());
}

void TreeViewController::updateChildNode(TreeViewNode *node)
{
    if (node->isAFile())
        return;
    const qint64 state = node->checkState();
    for (TreeViewNode *child : node->children()) {
        // Mixed says nothing about a single child, so it is not handed down; the children keep
        // their own states.
        if (state != TreeViewNode::Mixed)
            child->setCheckBoxState(state);
        if (child->isExpanded())
            updateChildNode(child);
    }
}

void TreeViewController::setAncestorsMixed(TreeViewNode *node)
{
    for (TreeViewNode *up = node; up; up = up->parent()) {
        // Checked folders are left alone, since lowering one to Mixed would drop content it stands
        // for.
        if (up->checkState() == TreeViewNode::Unchecked)
            up->setCheckBoxState(TreeViewNode::Mixed);
    }
}

void TreeViewController::addNodeWithPath(const QString &givenPath, bool isDir)
{
    if (!mRoot)
        return;
    const QString path = withoutTrailingSlash(givenPath);
    if (TreeViewNode *node = nodeForPath(path)) {
        if (node->checkState() != TreeViewNode::Checked)
            toggleCheckboxStateforNode(node);
        return;
    }
    // The nearest folder above that is part of the tree.
    TreeViewNode *above = nullptr;
    // Goes up from the parent to the first loaded folder. A pending folder met on the way already
    // covers the path: with /a/b pending, adding /a/b/c changes nothing.
    for (QString folder = parentFolderPath(path); !folder.isEmpty(); folder = parentFolderPath(folder)) {
        {
            QMutexLocker lock(&mMutex);
            if (mPending.contains(folder))
                return; // chosen already
        }
        if ((above = nodeForPath(folder)))
            break;
    }
    // Nothing above the path is loaded, so the root stands in as the place to start marking from.
    if (!above)
        above = mRoot.get();
    if (above != mRoot.get() && above->checkState() == TreeViewNode::Checked)
        return;
    // The folder's rows are loaded and the path is not among them, so a checked node is added at
    // once. In a folder not yet loaded the path waits in the pending set for
    // consumePendingState().
    if (above->fullPath() == parentFolderPath(path) && above->isExpanded()) {
        auto *node = TreeViewNode::detachedChild(above->fullPath(), path.mid(path.lastIndexOf(QLatin1Char('/')) + 1),
                                                 TreeViewNode::Checked, isDir, QStringLiteral("-"));
        node->setIsExpanded(false);
        above->appendChild(node);
        mMapTable.insert(node->fullPath(), node);
    } else {
        QMutexLocker lock(&mMutex);
        // The pending set may hold a hundred thousand paths and share its
        // data with a snapshot: it is looked through first, and copied for
        // a change only when something below the path is in it.
        const auto below = belowFolder(path);
        // The new path covers what lies below it: adding /a/b takes out /a/b/c, so that no content
        // is named twice.
        if (std::any_of(mPending.cbegin(), mPending.cend(), below))
            mPending.removeIf(below);
        mPending.insert(path);
        ++mPendingChanges;
    }
    setAncestorsMixed(above);
    if (mRoot)
        mRoot->setCheckBoxState(TreeViewNode::Mixed);
    saveWithReload(true);
}

void TreeViewController::removeNodeWithPath(const QString &path)
{
    removeNodesWithPathArray({path});
}

void TreeViewController::removeNodesWithPathArray(const QStringList &paths)
{
    for (const QString &givenPath : paths) {
        const QString path = withoutTrailingSlash(givenPath);
        if (TreeViewNode *node = nodeForPath(path)) {
            // Only a wholly chosen entry is taken out: toggling a mixed or
            // unchosen one would choose it.
            if (node->checkState() == TreeViewNode::Checked)
                toggleCheckboxStateforNode(node);
            continue;
        }
        {
            // The lock ends with this block, before the nodes are walked; the pending lookup
            // further down takes it again for itself.
            QMutexLocker lock(&mMutex);
            if (!mPending.remove(path))
                continue;
            ++mPendingChanges;
        }
        TreeViewNode *folder = nullptr;
        for (QString up = parentFolderPath(path); !up.isEmpty() && !folder; up = parentFolderPath(up))
            folder = nodeForPath(up);
        // A folder may have been Mixed only because of the path just removed. With /a/b/c taken
        // out, a loaded /a becomes Unchecked, unless say /a/d is still pending. Each folder is
        // settled before its parent is looked at, as the parent's test reads its state.
        for (; folder && folder != mRoot.get() && folder->checkState() == TreeViewNode::Mixed; folder = folder->parent()) {
            if (hasPendingBelow(folder->fullPath()) || hasChildInState(folder, {TreeViewNode::Checked, TreeViewNode::Mixed}))
                break;
            folder->setCheckBoxState(TreeViewNode::Unchecked);
        }
    }
    // Once for the whole list, so removing many paths stores the set and redraws the tree a single
    // time.
    saveWithReload(true);
}

void TreeViewController::saveWithReload(bool reload)
{
    if (mDelegate)
        mDelegate->saveChangedSet();
    // The parameter hides the method of the same name, hence the explicit this.
    if (reload)
        this->reload();
}

void TreeViewController::reload()
{
    if (mDelegate)
        mDelegate->reloadData();
}

// ================= the sets

// A checked node stands for everything below it; only mixed folders are
// walked into.
static void collectChosen(TreeViewNode *folder, bool skipHistory, QStringList &chosen)
{
    // The state of the folder passed in is not read, so the walk can start at the hidden root.
    // Unticked folders are skipped with all they contain.
    for (qsizetype row = 0; row < folder->numberOfChildren(); ++row) {
        TreeViewNode *node = folder->childAtIndex(row);
        if (node->checkState() == TreeViewNode::Checked) {
            if (!skipHistory || !node->isHistorySet())
                chosen << node->fullPath();
        } else if (node->checkState() == TreeViewNode::Mixed && !node->isAFile()) {
            collectChosen(node, skipHistory, chosen);
        }
    }
}

TreeViewController::ChosenSnapshot TreeViewController::chosenSnapshot(bool skipHistory) const
{
    ChosenSnapshot snapshot;
    if (mRoot)
        collectChosen(mRoot.get(), skipHistory, snapshot.loaded);
    snapshot.pending = mBackupSet();
    // The nodes may be deleted before paths() runs, so these pointers must not be followed.
    snapshot.nodes = mMapTable;
    return snapshot;
}

QStringList TreeViewController::ChosenSnapshot::paths() const
{
    // The loaded part comes in the tree's order; the pending paths, which a
    // set has no order for, are sorted.
    QStringList notLoaded;
    notLoaded.reserve(pending.size());
    for (const QString &path : pending) {
        // Once a path has a node, the node's state decides. With /a loaded and ticked, /b loaded
        // and unticked, and /b and /z pending, the result is /a, /z.
        if (!nodes.contains(path))
            notLoaded << path;
    }
    notLoaded.sort();
    return loaded + notLoaded;
}

QStringList TreeViewController::getBackupSet() const
{
    return chosenSnapshot(false).paths();
}

QStringList TreeViewController::getMaskedBackupSet() const
{
    return chosenSnapshot(true).paths();
}
