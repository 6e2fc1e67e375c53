// The application's previews of images: the generator's lists of 450, the
// previews it makes (a listed image gone stops its list, which stays), the
// lists rewritten after renames, the upload's listing and its five
// attempts, the sweep of stale working folders, and which items of the
// restore tree are this computer's images.
#include "tests/Kavora/Support/AppTestEnvironment.h"
#include "tests/Support/SpinUntil.h"
#include "Kavora/Restore/KVDeviceCommand.h"
#include "Kavora/Restore/Backup.h"
#include "CommonSources/StovaLib/StovaArgumentFile.h"
#include "Kavora/Restore/ThumbnailBackupManager.h"
#include "CommonSources/Utility/KVStringExtensions.h"
#include "Kavora/Restore/RestorePreviewUpload.h"
#include "Kavora/Restore/ThumbnailController.h"
#include "Platform/PropertyList.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageReader>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

using kavora::app::ThumbnailBackupManager;
using kavora::app::ThumbnailController;
using kavora::app::ThumbnailGenerator;

namespace {

// Runs the preview code on real files below a test environment's home and judges it mostly by what
// is left on disk. Paths given to the generator gather in memory, go to numbered property lists,
// and a synchronous run turns those lists into previews and removes the ones it completes. The
// upload test puts a lambda in place of the transfer, so it sees the job of each attempt and
// chooses the reply. The remaining tests call static functions on folders and paths they have
// arranged first, and there the order of the arranging steps matters.
QString writeImage(const QString &path, QSize size)
{
    QDir().mkpath(QFileInfo(path).path());
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    EXPECT_TRUE(image.save(path, "png")) << qPrintable(path);
    return path;
}

QStringList listOf(const QString &list)
{
    QStringList paths;
    for (const QVariant &path : PropertyList::readFile(list).toList())
        paths << path.toString();
    return paths;
}

} // namespace

TEST(ImagePreviews, The450thImageWritesAListAndTheRestFollowsAsTheNextOne)
{
    AppTestEnvironment environment;
    const QString work = environment.home() + QStringLiteral("/work");
    ThumbnailGenerator generator;
    generator.setDestinationFolder(work);
    // An unsupported file goes in first: if it were counted, the list would be written one image
    // early and its first entry would not be p0.JPG. None of these paths exists, so listing goes
    // by the name alone.
    generator.saveSourceFilesList(QStringLiteral("/a/notes.txt"));
    for (int n = 0; n < ThumbnailGenerator::kListSize; ++n)
        generator.saveSourceFilesList(QStringLiteral("/a/p%1.JPG").arg(n));
    // The 450th image triggers the write: source_0 is on disk, the counter has moved on to 1 for
    // the next list's name, and the list in memory is empty again.
    EXPECT_EQ(generator.fileCounter(), 1);
    EXPECT_TRUE(generator.filesListArray().isEmpty());
    const QStringList first = listOf(work + QStringLiteral("/source_0.trthmtxt"));
    // Fatal on purpose, since first() on an empty list is not allowed.
    ASSERT_EQ(first.size(), ThumbnailGenerator::kListSize) << "only supported images are listed";
    EXPECT_EQ(first.first(), QStringLiteral("/a/p0.JPG"));
    // One image more stays in memory only; nothing is written for it until the list is full or a
    // run starts.
    generator.saveSourceFilesList(QStringLiteral("/a/last.png"));
    EXPECT_EQ(generator.filesListArray(), QStringList{QStringLiteral("/a/last.png")});
    EXPECT_EQ(ThumbnailGenerator::imageType(QStringLiteral("x.TIFF")), 0);
    EXPECT_EQ(ThumbnailGenerator::imageType(QStringLiteral("x.rle")), 1);
    EXPECT_EQ(ThumbnailGenerator::imageType(QStringLiteral("x.png")), 4);
    EXPECT_EQ(ThumbnailGenerator::imageType(QStringLiteral("x.jp2")), 5);
    EXPECT_EQ(ThumbnailGenerator::imageType(QStringLiteral("x.psd")), 3);
}

// Each image's previews in its mirrored folder, of the sizes set; a
// listed image deleted before the run leaves its list and fails the run.
TEST(ImagePreviews, PreviewsAreMadeInTheMirroredFolderAndAGoneImageStopsItsList)
{
    AppTestEnvironment environment;
    const QString work = environment.home() + QStringLiteral("/work");
    const QString wide = writeImage(environment.home() + QStringLiteral("/Pictures/wide.png"), {300, 100});
    const QString big = writeImage(environment.home() + QStringLiteral("/Pictures/big.png"), {2000, 1000});
    ThumbnailController controller(work, {});
    ThumbnailGenerator *generator = controller.generator();
    generator->saveSourceFilesList(wide);
    generator->saveSourceFilesList(big);
    // Two images are far from a full list, so the run itself must first write the waiting ones out
    // as source_0 before it works through the lists.
    ASSERT_TRUE(generator->generateThumbnailsSync());
    // The mirror is the image's whole absolute folder appended to the working folder, so images of
    // the same name from different folders cannot collide.
    const QString folder = work + environment.home() + QStringLiteral("/Pictures/");
    // The large preview fits the image into 1280 across: 2000 becomes 1280, a factor of 0.64, and
    // 1000 becomes 640.
    EXPECT_EQ(QImageReader(folder + QStringLiteral("big.png_THINT")).size(), QSize(1280, 640));
    EXPECT_EQ(QImageReader(folder + QStringLiteral("big.png_THSML")).size(), QSize(135, 135)) << "cut to the centred square";
    EXPECT_EQ(QImageReader(folder + QStringLiteral("big.png_THTIN")).size(), QSize(40, 40));
    EXPECT_EQ(QImageReader(folder + QStringLiteral("wide.png_THINT")).size(), QSize(300, 100)) << "re-encoded as it is";
    // The short side of 100 is below 135, so there is no square to cut and the whole image is
    // scaled instead: 300 to 135 is a factor of 0.45, which makes the height 45.
    EXPECT_EQ(QImageReader(folder + QStringLiteral("wide.png_THSML")).size(), QSize(135, 45)) << "100 < 135: not cut";
    // The previews are JPEG data even when the source is a PNG and its suffix is still part of the
    // preview's name.
    EXPECT_EQ(QImageReader(folder + QStringLiteral("wide.png_THINT")).format(), QByteArray("jpeg"));
    EXPECT_TRUE(QDir(work).entryList({QStringLiteral("*.trthmtxt")}, QDir::Files).isEmpty()) << "done lists go";

    // The picker's preset has no tiny preview.
    generator->setIntermediateSize3({0, 0});
    QFile::remove(folder + QStringLiteral("wide.png_THTIN"));
    generator->saveSourceFilesList(wide);
    generator->saveSourceFilesList(environment.home() + QStringLiteral("/Pictures/gone.png"));
    // Deleted only after it was listed, so the path is in the list but the file is not there when
    // the run reaches it. Its previews from the first run do not make up for the missing source.
    ASSERT_TRUE(QFile::remove(wide));
    EXPECT_FALSE(generator->generateThumbnailsSync());
    const QStringList left = QDir(work).entryList({QStringLiteral("*.trthmtxt")}, QDir::Files);
    // The number is 1 although source_0 has been removed: the counter goes on within one generator
    // and does not reuse the names of completed lists.
    EXPECT_EQ(left, QStringList{QStringLiteral("source_1.trthmtxt")}) << "the stopped list stays";
}

// Renamed images are listed from their new place; one that went nowhere
// fails the rewrite and keeps its list as it was.
TEST(ImagePreviews, WaitingListsFollowRenamesOfFilesAndFolders)
{
    AppTestEnvironment environment;
    const QString home = environment.home();
    ThumbnailGenerator generator;
    generator.setDestinationFolder(home + QStringLiteral("/work"));
    const QString kept = writeImage(home + QStringLiteral("/P/kept.png"), {10, 10});
    generator.saveSourceFilesList(kept);
    generator.saveSourceFilesList(home + QStringLiteral("/Old/inside/a.png"));
    generator.saveSourceFilesList(home + QStringLiteral("/P/before.png"));
    // Called to get the three waiting paths written to source_0, which the rewrite works on. The
    // run cannot complete because two of the images do not exist yet, so its result is not checked
    // here.
    generator.generateThumbnailsSync(); // the list stays: its images are gone
    // The new places have to exist before the rewrite, which accepts a renamed path only if the
    // image is really there.
    writeImage(home + QStringLiteral("/New/inside/a.png"), {10, 10});
    writeImage(home + QStringLiteral("/P/after.png"), {10, 10});
    // One pair renames a folder, the other a single file. The folder pair changes only the front
    // of a path: /Old/inside/a.png becomes /New/inside/a.png, while kept.png matches neither pair
    // and stays as it is.
    EXPECT_TRUE(generator.regenarateThumbnailSetWith({{home + QStringLiteral("/Old"), home + QStringLiteral("/New")},
                                                      {home + QStringLiteral("/P/before.png"), home + QStringLiteral("/P/after.png")}}));
    const QString list = home + QStringLiteral("/work/source_0.trthmtxt");
    EXPECT_EQ(listOf(list), (QStringList{kept, home + QStringLiteral("/New/inside/a.png"), home + QStringLiteral("/P/after.png")}));
    EXPECT_TRUE(generator.regenarateThumbnailSetWith({})) << "nothing to resolve: the list stands";

    // The list now names after.png, and the folder pair below does not cover it, so this entry can
    // no longer be resolved.
    QFile::remove(home + QStringLiteral("/P/after.png"));
    EXPECT_FALSE(generator.regenarateThumbnailSetWith({{home + QStringLiteral("/Old"), home + QStringLiteral("/New")}}));
    EXPECT_EQ(listOf(list).size(), 3) << "a failed rewrite changes nothing";
}

// The upload lists the previews below the sync folder's path, tries five
// times five seconds apart (here without the wait), and a folder with
// nothing to send goes.
TEST(ImagePreviews, TheUploadListsThePreviewsAndTriesFiveTimes)
{
    AppTestEnvironment environment;
    const QString work = environment.home() + QStringLiteral("/Thumbs_1");
    // Every file gets the same PNG content, whatever its name, so only the names can decide what
    // is listed. The error log and the .chk file are to be left out.
    for (const char *name : {"home/a/c.jpg_THINT", "home/a/c.jpg_THSML", "error.rtf", "x.chk", "source_0.trthmtxt"})
        writeImage(work + QLatin1Char('/') + QLatin1String(name), {4, 4});
    ThumbnailBackupManager manager;
    manager.setUserDetails({{QStringLiteral("SyncFolderPath"), QStringLiteral("/")}});
    manager.setRetryWaitMsecs(0);
    QList<QVariantMap> runs;
    QByteArray listed;
    // Takes the place of the real transfer: a returned text is an attempt's error, an empty one
    // its success. It captures runs and listed by reference, so both must outlive the manager's
    // last call.
    manager.setRunner([&](const QVariantMap &object, const QVariantMap &) {
        runs << object;
        QFile list(object.value(QStringLiteral("sourcefile")).toString());
        // The list has to be read while an attempt is running, because it is removed once the
        // upload ends.
        if (runs.size() == 1 && list.open(QIODevice::ReadOnly))
            listed = list.readAll();
        return QStringLiteral("connection refused");
    });
    manager.backupFolder(work, QStringLiteral("/Mac"));
    EXPECT_FALSE(manager.isSuccess());
    ASSERT_EQ(runs.size(), ThumbnailBackupManager::kAttempts);
    // The computer's name loses its leading slash here; in the arguments below it follows "home/"
    // as the target folder.
    EXPECT_EQ(runs.first().value(QStringLiteral("filepath")).toString(), QStringLiteral("Mac"));
    EXPECT_EQ(runs.first().value(QStringLiteral("setpath")).toString(), work + QLatin1Char('/'));
    // The list is the user's own, in the preview folder (the set path), and
    // goes with the upload.
    const QString list = runs.first().value(QStringLiteral("sourcefile")).toString();
    EXPECT_EQ(list, work + QStringLiteral("/Backup_0"));
    // One name per line relative to the set path, with no line break after the last one.
    EXPECT_EQ(listed, QByteArray("home/a/c.jpg_THINT\nhome/a/c.jpg_THSML\nsource_0.trthmtxt"));
    EXPECT_FALSE(QFileInfo::exists(list));
    // The upload of an attempt: the previews' options, the password only in
    // the file the run makes.
    kavora::app::Backup upload;
    ThumbnailBackupManager::prepareUpload(upload, runs.first(),
                                          {{QStringLiteral("KavoraUsername"), QStringLiteral("Acc")},
                                           {QStringLiteral("serverName"), QStringLiteral("st.example")},
                                           {QStringLiteral("Password"), KVStringExtensions::encryptedString(QStringLiteral("pw"))}},
                                          QString());
    QStringList arguments = upload.argumentsForList(work + QStringLiteral("/source.txt"), QStringLiteral("/private/pwd"));
    // The output and error files have names of the run's own, so they are replaced by fixed words
    // before the whole argument list is compared in its order.
    arguments.replaceInStrings(upload.outFilePath(), QStringLiteral("OUT"));
    arguments.replaceInStrings(upload.errorFilePath(), QStringLiteral("ERR"));
    EXPECT_EQ(arguments, (QStringList{"--backup-log", "--relative", "--add-progress", "--timeout=120", "--encode", "--port=443",
                                      "--password-file=/private/pwd", "--o=OUT", "--e=ERR", "--thumbnail", "--proxy=",
                                      "--temp=" + work, "--files-from=" + work + "/source.txt", work + "/",
                                      "acc@st.example::home/Mac"}));
    EXPECT_EQ(upload.errorFilePath().section(QLatin1Char('/'), 0, -2), work) << "the run's files lie beside its error log";

    // The second runner decides by the number of runs, so the five from before must go first.
    runs.clear();
    manager.setRunner([&](const QVariantMap &object, const QVariantMap &) {
        runs << object;
        // The first call sees one run and answers "busy"; the second sees two and answers with an
        // empty text, which ends the attempts there.
        return runs.size() < 2 ? QStringLiteral("busy") : QString();
    });
    manager.backupFolder(work, QStringLiteral("/Mac"));
    EXPECT_TRUE(manager.isSuccess());
    EXPECT_EQ(runs.size(), 2);

    const QString empty = environment.home() + QStringLiteral("/Thumbs_2");
    QDir().mkpath(empty);
    // An error log alone is nothing to send, so it must not keep the folder from being removed.
    QFile(empty + QStringLiteral("/error.rtf")).open(QIODevice::WriteOnly);
    manager.backupFolder(empty, QStringLiteral("/Mac"));
    EXPECT_FALSE(QFileInfo::exists(empty)) << "nothing to send: the folder goes";
}

// A list of names is written to the first free "Backup_<n>" of the set
// path, hers alone; a name with a line break (it would name two items) is
// refused and nothing is written; a name planted there (a link included) is
// passed over, never written through.
TEST(ImagePreviews, AListOfNamesGoesToTheFirstFreeBackupFileOfTheSetPath)
{
    AppTestEnvironment environment;
    const QString setPath = environment.home() + QStringLiteral("/Thumbs_7");
    ASSERT_TRUE(QDir().mkpath(setPath));
    const QString outside = environment.home() + QStringLiteral("/outside");
    // The link's target does not exist. A check that follows links would take Backup_1 for a free
    // name, and opening it for writing would create the file outside the folder.
    ASSERT_TRUE(QFile::link(outside, setPath + QStringLiteral("/Backup_1")));
    const struct
    {
        const char *name;
        QStringList paths;
        // nullptr means the list must be refused.
        const char *file;
        QByteArray text;
    } cases[] = {
        {"two names", {"a/b.jpg", "c d.png"}, "Backup_0", "a/b.jpg\nc d.png"},
        {"the next free one, past the planted link", {"x"}, "Backup_2", "x"},
        {"no names", {}, "Backup_3", ""},
        {"a line break", {"a", "b\nc"}, nullptr, {}},
        {"a carriage return", {"a\rb"}, nullptr, {}},
    };
    // The cases build on each other in one folder: the first takes Backup_0, the link holds 1, so
    // the next ones get 2 and 3. Changing their order changes the expected names.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = kavora::app::Backup::ListInFile(setPath, c.paths);
        if (!c.file) {
            EXPECT_TRUE(path.isEmpty()) << qPrintable(path);
            continue;
        }
        EXPECT_EQ(path, setPath + QLatin1Char('/') + QLatin1String(c.file));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), c.text);
        struct stat status{};
        ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &status), 0);
        // Masked to the permission bits, since st_mode also carries the file type; the owner may
        // read and write, group and others nothing.
        EXPECT_EQ(status.st_mode & 0777, 0600u);
    }
    EXPECT_FALSE(QFileInfo::exists(outside)) << "nothing was written through the link";
    // Three written lists and the link. QDir::System is needed because Qt counts a broken link
    // among the system entries and would otherwise leave it out.
    EXPECT_EQ(QDir(setPath).entryList(QDir::Files | QDir::System).size(), 4) << "the refused lists left nothing";
}

// Stale working folders go only when sent, four hours old and below the
// application's folder.
TEST(ImagePreviews, OnlySentWorkingFoldersFourHoursOldAreSwept)
{
    AppTestEnvironment environment;
    const QString parent = environment.home() + QStringLiteral("/.local/share/kavora/acc");
    // Taken once and used both for the folders' ages and for the sweep, so the folder of exactly
    // four hours stays on the limit however long the test takes.
    const QDateTime now = QDateTime::currentDateTime();
    const struct
    {
        const char *name;
        bool sent;
        qint64 ageSecs;
        bool swept;
    } cases[] = {{"Thumbs_old_sent", true, 4 * 3600, true},
                 {"Thumbs_old_unsent", false, 5 * 3600, false},
                 {"Thumbs_new_sent", true, 3600, false},
                 {"Other_old_sent", true, 5 * 3600, false}};
    for (const auto &c : cases) {
        const QString folder = parent + QLatin1Char('/') + QLatin1String(c.name);
        QDir().mkpath(folder);
        // The marker must be made before the time is set: creating a file inside a folder renews
        // the folder's modification time and would make it look new.
        if (c.sent)
            QFile(folder + QStringLiteral("/thumbnail_success")).open(QIODevice::WriteOnly);
        const timespec times[2] = {{now.toSecsSinceEpoch() - c.ageSecs, 0}, {now.toSecsSinceEpoch() - c.ageSecs, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(folder).constData(), times, 0), 0);
    }
    // Goes first because nothing may be removed: the same folders, two of them due by age and
    // marker, are kept when the root is another folder. The sweep after it then shows that the
    // root was the reason.
    ThumbnailController::sweepStaleFolders(parent, environment.home() + QStringLiteral("/elsewhere"), now);
    for (const auto &c : cases)
        EXPECT_TRUE(QFileInfo::exists(parent + QLatin1Char('/') + QLatin1String(c.name))) << c.name << ": not below the root";
    ThumbnailController::sweepStaleFolders(parent, parent, now);
    for (const auto &c : cases)
        EXPECT_EQ(QFileInfo::exists(parent + QLatin1Char('/') + QLatin1String(c.name)), !c.swept) << c.name;
}

// An item's path is the computer's name followed by the absolute local path, with or without a
// leading slash. It yields a local image only if the name is this computer's, the file exists and
// is an image, and the path has no "..", even where that would lead to a real image.
TEST(ImagePreviews, OnlyThisComputersImagesOfTheTreeAreOffered)
{
    AppTestEnvironment environment;
    const QString home = environment.home();
    const QString image = writeImage(home + QStringLiteral("/Pictures/cat.png"), {8, 8});
    QFile(home + QStringLiteral("/Pictures/notes.txt")).open(QIODevice::WriteOnly);
    const struct
    {
        QString itemPath;
        QString image;
    } cases[] = {{QStringLiteral("Mac") + image, image},
                 {QStringLiteral("/Mac") + image, image},
                 {QStringLiteral("OtherMac") + image, QString()},
                 {QStringLiteral("Mac") + home + QStringLiteral("/Pictures/notes.txt"), QString()},
                 {QStringLiteral("Mac") + home + QStringLiteral("/Pictures/../Pictures/cat.png"), QString()},
                 {QStringLiteral("Mac") + home + QStringLiteral("/Pictures/gone.png"), QString()}};
    for (const auto &c : cases)
        EXPECT_EQ(RestorePreviewUpload::localImageOf(c.itemPath, QStringLiteral("/Mac")), c.image) << qPrintable(c.itemPath);
    EXPECT_EQ(RestorePreviewUpload::localFolderOf(QStringLiteral("Mac") + home + QStringLiteral("/Pictures"), QStringLiteral("/Mac")),
              home + QStringLiteral("/Pictures"));
    // An existing image is not a folder, so the folder lookup gives nothing for it.
    EXPECT_EQ(RestorePreviewUpload::localFolderOf(QStringLiteral("Mac") + image, QStringLiteral("/Mac")), QString());
}
