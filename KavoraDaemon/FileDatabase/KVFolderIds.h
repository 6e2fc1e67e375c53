#pragma once
#include <QHashFunctions>
#include <QString>
#include <QStringView>

#include <functional>
#include <unordered_map>

// The DIRIDs of the folders one batch of paths has met, found by a view of
// a path's folder part: a list of a thousand paths in a few dozen folders
// then needs a folder text only for the first path of each folder.
class KVFolderIds
{
public:
    // The folder's DIRID, or nullptr when it was not added.
    const qlonglong *find(QStringView folder) const;
    // Keeps the DIRID of the folder; the pointer stays valid for the batch.
    const qlonglong *add(QStringView folder, qlonglong dirid);
    // The folder's DIRID as found before, else as fetch gives it for the
    // folder's text ("" when the folder has no row: nullptr, and the next
    // path of that folder asks again).
    template <typename Fetch>
    const qlonglong *idOf(QStringView folder, Fetch fetch)
    {
        if (const qlonglong *known = find(folder))
            return known;
        const QString fetched = fetch(folder.toString());
        return fetched.isEmpty() ? nullptr : add(folder, fetched.toLongLong());
    }

private:
    using Entry = std::pair<const QString, qlonglong>;
    const qlonglong *remember(const Entry &entry) const;

    struct ViewHash {
        using is_transparent = void;
        size_t operator()(QStringView text) const noexcept { return qHash(text); }
    };
    std::unordered_map<QString, qlonglong, ViewHash, std::equal_to<>> mIds;
    // The folder found last: a walk's paths come folder by folder, so most
    // look-ups compare one text instead of hashing it.
    mutable const Entry *mLast = nullptr;
};
