#pragma once
#include "CommonSources/Imaging/ThumbnailRenditions.h"

#include <QMap>
#include <QObject>
#include <QSizeF>
#include <QString>
#include <QStringList>

namespace kavora::app {

class ThumbnailGenerator;

// What a generation run tells its owner, on the window's thread.
class Thumbnailhandler
{
public:
    virtual ~Thumbnailhandler() = default;
    virtual void didThumbnailGeneratorStarted(ThumbnailGenerator *) {}
    virtual void didThumbnailGeneratorFinished(ThumbnailGenerator *) {}
    virtual void didThumbnailGenerationFailed(ThumbnailGenerator *) {}
};

// Collects the paths of supported images into numbered list files of the
// working folder ("source_<n>.trthmtxt", property-list arrays of 450
// paths at most) and turns every listed image into its three JPEG previews
// (large, small and tiny, of the sizes set) in the image's mirrored folder
// below the working folder. The application runs as the desktop user, so it
// reads her images itself, off the window's thread.
class ThumbnailGenerator : public QObject
{
    Q_OBJECT
public:
    static constexpr int kListSize = 450;
    inline static const QString kListSuffix = QStringLiteral(".trthmtxt");

    explicit ThumbnailGenerator(const QStringList &files = {}, QObject *parent = nullptr);

    void setDestinationFolder(const QString &folder) { mDestinationFolder = folder; }
    QString destinationFolder() const { return mDestinationFolder; }
    void setInternediateSize1(QSizeF size) { mIntermediateSize1 = size; }
    void setIntermediateSize2(QSizeF size) { mIntermediateSize2 = size; }
    void setIntermediateSize3(QSizeF size) { mIntermediateSize3 = size; }
    QSizeF intermediateSize1() const { return mIntermediateSize1; }
    QSizeF intermediateSize2() const { return mIntermediateSize2; }
    QSizeF intermediateSize3() const { return mIntermediateSize3; }
    void setDelegate(Thumbnailhandler *delegate) { thumbnailDelegate = delegate; }

    static bool isSupportedFileType(const QString &path);
    static int imageType(const QString &path);

    // Keeps a supported path; the 450th writes the next list file.
    void saveSourceFilesList(const QString &path);
    int fileCounter() const { return fileCounter_; }
    QStringList filesListArray() const { return filesListArray_; }

    // Runs the generation on a worker thread; the delegate hears of its end.
    void generateThumbnails();
    // Runs it on the calling thread; true when no list was stopped.
    bool generateThumbnailsSync();
    bool isRunning() const { return mRunning; }

    // Rewrites the waiting lists after renames (old path -> new path); false
    // at the first listed image that neither exists nor resolves.
    bool regenarateThumbnailSetWith(const QMap<QString, QString> &renames);

    // The previews this generator's sizes make (a kind of no size makes none).
    QList<ThumbnailRenditions::Kind> kinds() const;

private:
    // One run over the lists of folder (any thread).
    static bool runLists(const QString &folder, const QList<ThumbnailRenditions::Kind> &kinds);
    void writePendingList();

    QSizeF mIntermediateSize1 = {400, 400};
    QSizeF mIntermediateSize2 = {100, 100};
    QSizeF mIntermediateSize3 = {0, 0};
    QString mDestinationFolder;
    QStringList filesListArray_;
    int fileCounter_ = 0;
    bool mRunning = false;
    Thumbnailhandler *thumbnailDelegate = nullptr;
};

} // namespace kavora::app
