#pragma once
#include <QMutex>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

// A lock-protected queue of paths: producers (file-event handlers) push from
// their own threads while one consumer drains the whole queue at once with
// dataArray. Each operation holds the lock for the list change only.
class SafeArray
{
public:
    SafeArray() = default;
    SafeArray(const SafeArray &) = delete;
    SafeArray &operator=(const SafeArray &) = delete;

    void pushDataAtEnd(const QString &element);
    // The first element, taken out; none when the queue is empty.
    std::optional<QString> popDataFromFront();
    // Takes the whole queue, leaving an empty one, and gives its distinct
    // elements in the order they first came.
    QStringList dataArray();

    // The elements as they stand, duplicates included, the queue kept.
    QStringList elements() const;
    bool contains(const QString &element) const;
    qsizetype size() const;
    bool isEmpty() const { return size() == 0; }
    void clear() { dataArray(); }

    // The distinct elements of the list, in the order they first came.
    static QStringList CreateUniqueArray(const QStringList &list);
    // -1 when some element equals the path by FolderCompare, else 0.
    static int CheckArray(const QStringList &list, const QString &path);

private:
    mutable QMutex mLock;
    QStringList mList;
    QSet<QString> mMembers; // what mList holds, for contains
};
