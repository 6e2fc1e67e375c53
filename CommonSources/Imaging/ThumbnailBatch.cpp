#include "CommonSources/Imaging/ThumbnailBatch.h"

#include "CommonSources/Imaging/ThumbnailRenditions.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QHash>

namespace {

const QHash<QString, int> &typeCodes()
{
    static const QHash<QString, int> codes = {
        {QStringLiteral("tif"), 0}, {QStringLiteral("tiff"), 0}, {QStringLiteral("bmp"), 1}, {QStringLiteral("dib"), 1},
        {QStringLiteral("rle"), 1}, {QStringLiteral("gif"), 2}, {QStringLiteral("jpg"), 3}, {QStringLiteral("jpeg"), 3},
        {QStringLiteral("jpe"), 3}, {QStringLiteral("jfif"), 3}, {QStringLiteral("png"), 4}, {QStringLiteral("jp2"), 5},
        {QStringLiteral("psd"), 3}, {QStringLiteral("tga"), 3}};
    return codes;
}

} // namespace

bool ThumbnailBatch::isSupportedFileType(const QString &path)
{
    return typeCodes().contains(QFileInfo(path).suffix().toLower());
}

int ThumbnailBatch::imageType(const QString &path)
{
    return typeCodes().value(QFileInfo(path).suffix().toLower(), 3);
}

QString ThumbnailBatch::createDestinationHeirarchy(const QString &workFolder, const QString &image, QString *error)
{
    const QString folder = QDir::cleanPath(workFolder + QLatin1Char('/') + QFileInfo(image).path()) + QLatin1Char('/');
    if (QDir().mkpath(folder))
        return folder;
    if (error)
        *error = QStringLiteral("the folder %1 could not be made").arg(folder);
    return {};
}

QString ThumbnailBatch::makeThumbnails(const QString &workFolder, const QString &image)
{
    QString error;
    const QString folder = createDestinationHeirarchy(workFolder, image, &error);
    return folder.isEmpty() ? error : ThumbnailRenditions::render(image, folder);
}

QStringList ThumbnailBatch::listFolder(const QString &folder, const QString &syncFolderPath, const QStringList &skipped)
{
    QStringList lines;
    const QDir base(folder);
    QDirIterator walk(folder, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (walk.hasNext()) {
        const QString relative = base.relativeFilePath(walk.next());
        if (walk.fileInfo().isSymLink()
            || std::any_of(skipped.cbegin(), skipped.cend(), [&](const QString &name) { return relative.contains(name); }))
            continue;
        const QString line = QLatin1Char('/') + relative;
        if (line.size() > syncFolderPath.size() && !line.endsWith(QLatin1String("chk")) && !line.endsWith(QLatin1String(".rtf"))
            && relative != QLatin1String("thumbnail_progress") && relative != QLatin1String("source.txt"))
            lines << line;
    }
    lines.sort();
    return lines;
}
