#include "Kavora/Restore/RestoreExistingFiles.h"

#include "Kavora/Restore/RestoreTreeModel.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QHash>

namespace {

// A look at a big folder stops after this many local files: past that the
// question is asked as for a file not listed.
constexpr int kMostFilesLooked = 100000;

QString tr(const char *text)
{
    return QCoreApplication::translate("RestoreExistingFiles", text);
}

// The node and everything below it, the node first.
void appendListed(const RestoreTreeModel::Node *node, std::vector<RestoreExistingFiles::Listed> *listed)
{
    const size_t at = listed->size();
    listed->push_back({node->itemPath, node->isFile ? node->size : qint64(-1),
                       node->modified.isValid() ? node->modified.toSecsSinceEpoch() : qint64(-1), node->isFile, node->fetched, 0});
    for (const auto &child : node->children)
        appendListed(child.get(), listed);
    (*listed)[at].end = listed->size();
}

// The ticked items below a folder not wholly ticked.
void appendTicked(const RestoreTreeModel::Node *folder, std::vector<RestoreExistingFiles::Listed> *listed)
{
    for (const auto &child : folder->children) {
        if (child->checkState == 1)
            appendListed(child.get(), listed);
        else if (child->checkState == -1)
            appendTicked(child.get(), listed);
    }
}

QString itemPathOf(const QVariantMap &record)
{
    QString path = record.value(QStringLiteral("FileName")).toString();
    while (path.startsWith(QLatin1Char('/')))
        path.remove(0, 1);
    while (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path;
}

// Whether a local file may differ from what the account holds at an item
// path: anything not known to be the same size and time may.
bool mayDiffer(const QFileInfo &local, const RestoreExistingFiles::Known &known)
{
    if (known.size < 0 || local.size() != known.size)
        return true;
    return known.modified < 0 || local.lastModified().toSecsSinceEpoch() != known.modified;
}

} // namespace

std::vector<RestoreExistingFiles::Listed> RestoreExistingFiles::listedOf(const RestoreTreeModel *tree)
{
    std::vector<Listed> listed;
    if (const RestoreTreeModel::Node *top = tree ? tree->nodeForPath(QString()) : nullptr)
        appendTicked(top, &listed);
    return listed;
}

RestoreExistingFiles::Look RestoreExistingFiles::lookFor(const QVariantList &records, const QString &destination,
                                                         const std::vector<Listed> &listed)
{
    Look look{records, destination, {}, {}};
    // The listed items by path, once: a record names one, and what lies
    // below it follows it in the list.
    QHash<QStringView, size_t> byPath;
    byPath.reserve(qsizetype(listed.size()));
    for (size_t at = 0; at < listed.size(); ++at)
        byPath.insert(QStringView(listed[at].itemPath), at);
    for (const QVariant &value : records) {
        const QVariantMap record = value.toMap();
        const QString item = itemPathOf(record);
        if (const auto found = byPath.constFind(QStringView(item)); found != byPath.cend()) {
            for (size_t at = *found; at < listed[*found].end; ++at) {
                const Listed &below = listed[at];
                if (below.isFile)
                    look.known.insert(below.itemPath, {below.size, below.modified});
                else if (below.fetched)
                    look.listedFolders.insert(below.itemPath);
            }
        } else if (record.value(QStringLiteral("FileType")).toString() == QLatin1String("File")) {
            bool sized = false;
            const qint64 size = record.value(QStringLiteral("fileSize")).toLongLong(&sized);
            look.known.insert(item, {sized ? size : -1, -1});
        }
    }
    return look;
}

QStringList RestoreExistingFiles::differingFiles(const Look &look, int limit)
{
    QStringList files;
    int looked = 0;
    const QString destination = QDir::cleanPath(look.destination);
    for (const QVariant &value : look.records) {
        if (files.size() >= limit)
            break;
        const QVariantMap record = value.toMap();
        const QString item = itemPathOf(record);
        const QString name = item.section(QLatin1Char('/'), -1);
        if (name.isEmpty())
            continue;
        const QString target = destination + QLatin1Char('/') + name;
        const QFileInfo local(target);
        if (record.value(QStringLiteral("FileType")).toString() != QLatin1String("Folder")) {
            if (local.isFile() && !local.isSymLink() && mayDiffer(local, look.known.value(item)))
                files << target;
            continue;
        }
        if (!local.isDir() || local.isSymLink())
            continue;
        QDirIterator walk(target, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        while (walk.hasNext() && files.size() < limit) {
            const QFileInfo file(walk.next());
            if (file.isSymLink())
                continue;
            const QString below = item + file.filePath().mid(target.size());
            const auto known = look.known.constFind(below);
            const bool listedAway = known == look.known.cend()
                                    && look.listedFolders.contains(below.section(QLatin1Char('/'), 0, -2));
            // A file the listed folder does not hold is not restored over.
            if (!listedAway && (known == look.known.cend() || mayDiffer(file, *known)))
                files << file.filePath();
            if (++looked >= kMostFilesLooked && files.isEmpty()) {
                files << target;
                break;
            }
        }
    }
    return files;
}

QString RestoreExistingFiles::question(const QStringList &files, const QString &destination)
{
    QStringList shown;
    const QString base = QDir::cleanPath(destination) + QLatin1Char('/');
    for (const QString &file : files.mid(0, 5))
        shown << QStringLiteral("  ") + (file.startsWith(base) ? file.mid(base.size()) : file);
    if (files.size() > 5)
        shown << QStringLiteral("  …");
    return tr("\"%1\" already holds files of the same names that may differ from the backed-up copies:\n%2\n\n"
              "Replace them with the backed-up copies, keep both (the restored copy goes beside each, named with "
              "\"(restored\" and the date), or skip them? Files that are the same are left as they are.")
        .arg(destination, shown.join(QLatin1Char('\n')));
}

QVariantMap RestoreExistingFiles::withChoice(QVariantMap operationData) const
{
    operationData.insert(KVExistingFileChoice::kKey, KVExistingFileChoice::name(mChoice));
    return operationData;
}
