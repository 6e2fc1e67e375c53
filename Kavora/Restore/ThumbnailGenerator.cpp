#include "Kavora/Restore/ThumbnailGenerator.h"

#include "CommonSources/Imaging/ThumbnailBatch.h"
#include "Platform/PropertyList.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

using kavora::app::ThumbnailGenerator;

ThumbnailGenerator::ThumbnailGenerator(const QStringList &, QObject *parent)
    : QObject(parent)
{
}

bool ThumbnailGenerator::isSupportedFileType(const QString &path)
{
    return ThumbnailBatch::isSupportedFileType(path);
}

int ThumbnailGenerator::imageType(const QString &path)
{
    return ThumbnailBatch::imageType(path);
}

QList<ThumbnailRenditions::Kind> ThumbnailGenerator::kinds() const
{
    return {{mIntermediateSize1.toSize(), 62, QStringLiteral("_THINT"), false},
            {mIntermediateSize2.toSize(), 62, QStringLiteral("_THSML"), true},
            {mIntermediateSize3.toSize(), 80, QStringLiteral("_THTIN"), true}};
}

void ThumbnailGenerator::saveSourceFilesList(const QString &path)
{
    if (!isSupportedFileType(path))
        return;
    filesListArray_ << path;
    if (filesListArray_.size() == kListSize)
        writePendingList();
}

void ThumbnailGenerator::writePendingList()
{
    if (filesListArray_.isEmpty())
        return;
    const QString list = QStringLiteral("%1/source_%2%3").arg(mDestinationFolder).arg(fileCounter_).arg(kListSuffix);
    QDir().mkpath(mDestinationFolder);
    PropertyList::writeFile(list, QVariantList(filesListArray_.cbegin(), filesListArray_.cend()));
    ++fileCounter_;
    filesListArray_.clear();
}

namespace {

QStringList listFiles(const QString &folder)
{
    QStringList lists;
    QDirIterator walk(folder, {QStringLiteral("*") + ThumbnailGenerator::kListSuffix}, QDir::Files, QDirIterator::Subdirectories);
    while (walk.hasNext())
        lists << walk.next();
    lists.sort();
    return lists;
}

QStringList readList(const QString &list)
{
    QStringList paths;
    for (const QVariant &path : PropertyList::readFile(list).toList())
        paths << path.toString();
    return paths;
}

} // namespace

// The images of every list, in order; a listed image gone stops its list,
// which stays for a later run, and the run then counts as failed. An image
// that gives no preview (not decodable) is passed over.
bool ThumbnailGenerator::runLists(const QString &folder, const QList<ThumbnailRenditions::Kind> &kinds)
{
    bool stopped = false;
    for (const QString &list : listFiles(folder)) {
        bool complete = true;
        for (const QString &image : readList(list)) {
            if (!QFileInfo(image).isFile()) {
                complete = false;
                break;
            }
            const QString renditions = ThumbnailBatch::createDestinationHeirarchy(folder, image);
            if (!renditions.isEmpty())
                ThumbnailRenditions::render(image, renditions, kinds);
        }
        if (complete)
            QFile::remove(list);
        stopped = stopped || !complete;
    }
    return !stopped;
}

bool ThumbnailGenerator::generateThumbnailsSync()
{
    writePendingList();
    return runLists(mDestinationFolder, kinds());
}

void ThumbnailGenerator::generateThumbnails()
{
    if (mRunning)
        return;
    mRunning = true;
    if (thumbnailDelegate)
        thumbnailDelegate->didThumbnailGeneratorStarted(this);
    writePendingList();
    const QPointer<ThumbnailGenerator> self(this);
    (void)QtConcurrent::run([self, folder = mDestinationFolder, sizes = kinds()] {
        const bool finished = runLists(folder, sizes);
        QMetaObject::invokeMethod(QCoreApplication::instance(), [self, finished] {
            if (!self)
                return;
            self->mRunning = false;
            if (!self->thumbnailDelegate)
                return;
            if (finished)
                self->thumbnailDelegate->didThumbnailGeneratorFinished(self);
            else
                self->thumbnailDelegate->didThumbnailGenerationFailed(self);
        }, Qt::QueuedConnection);
    });
}

bool ThumbnailGenerator::regenarateThumbnailSetWith(const QMap<QString, QString> &renames)
{
    for (const QString &list : listFiles(mDestinationFolder)) {
        QStringList kept;
        for (const QString &listed : readList(list)) {
            QString path = QDir::cleanPath(listed);
            for (auto rename = renames.cbegin(); rename != renames.cend() && !QFileInfo::exists(path); ++rename) {
                const QString from = QDir::cleanPath(rename.key());
                if (path == from || path.startsWith(from + QLatin1Char('/')))
                    path = QDir::cleanPath(rename.value()) + path.mid(from.size());
            }
            if (!QFileInfo::exists(path))
                return false;
            kept << path;
        }
        if (!kept.isEmpty())
            PropertyList::writeFile(list, QVariantList(kept.cbegin(), kept.cend()));
    }
    return true;
}
