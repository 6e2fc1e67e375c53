#pragma once
#include <QHash>
#include <QString>

#include <functional>
#include <type_traits>

// Entries kept by relative path follow a rename of the path: those at and
// below one path move to the same places below another, each changed by
// touch on the way.
template <typename Value>
void moveEntries(QHash<QString, Value> &entries, const QString &from, const QString &to,
                 const std::type_identity_t<std::function<void(Value &)>> &touch = {})
{
    const QString below = from + QLatin1Char('/');
    QHash<QString, Value> moved;
    for (auto it = entries.begin(); it != entries.end();) {
        if (it.key() != from && !it.key().startsWith(below)) {
            ++it;
            continue;
        }
        Value value = it.value();
        if (touch)
            touch(value);
        moved.insert(to + it.key().mid(from.size()), value);
        it = entries.erase(it);
    }
    entries.insert(moved);
}
