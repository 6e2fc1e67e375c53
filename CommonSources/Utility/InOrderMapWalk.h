#pragma once
#include <QMap>
#include <QString>

// Look-ups in a sorted map, and inserts into one, for keys that mostly come
// in the map's order (the paths of a backup set, sorted when written). A
// set of a hundred thousand paths that share long folder prefixes spent
// most of a save comparing them in tree searches; here a key in order
// costs a step of a walk or an insert at the end, and only a key out of
// order is searched for.
template <typename Value>
class InOrderLookup
{
public:
    explicit InOrderLookup(const QMap<QString, Value> &map) : mMap(map), mAt(map.cbegin()) {}

    // The value at key, or null when the map has none.
    const Value *at(const QString &key)
    {
        const auto found = find(key);
        return found != mMap.cend() ? &found.value() : nullptr;
    }
    // The value at key, or `otherwise` when the map has none.
    Value value(const QString &key, const Value &otherwise = Value())
    {
        const Value *found = at(key);
        return found ? *found : otherwise;
    }

private:
    typename QMap<QString, Value>::const_iterator find(const QString &key)
    {
        if (mStarted && key < mLast)
            return mMap.constFind(key);
        mStarted = true;
        mLast = key;
        while (mAt != mMap.cend() && mAt.key() < key)
            ++mAt;
        return mAt != mMap.cend() && mAt.key() == key ? mAt : mMap.cend();
    }

    const QMap<QString, Value> &mMap;
    typename QMap<QString, Value>::const_iterator mAt;
    QString mLast;
    bool mStarted = false;
};

// Inserts at the end when the key comes after every key in the map.
template <typename Value>
void insertInOrder(QMap<QString, Value> &map, const QString &key, const Value &value)
{
    if (map.isEmpty() || map.lastKey() < key)
        map.insert(map.cend(), key, value);
    else
        map.insert(key, value);
}
