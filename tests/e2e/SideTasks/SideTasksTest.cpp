// The side tasks of a backup, with the built daemon, its thumbnail maker and
// the stand-in storage tool: previews of the backed-up images go up in
// batches beside the backup.
#include "tests/e2e/Support/DaemonRoadFixture.h"
#include "Platform/PropertyList.h"

#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QRegularExpression>

#include <exiv2/exiv2.hpp>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <map>

namespace {

void age(const QString &path, qint64 seconds)
{
    const timespec times[2] = {{0, UTIME_OMIT}, {QDateTime::currentSecsSinceEpoch() - seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
}

class SideTasks : public DaemonRoadFixture
{
protected:
    // An image of the set with a pattern that shows its orientation.
    QString addImage(const QString &relative, QSize size, const char *format)
    {
        QImage image(size, QImage::Format_RGB32);
        image.fill(Qt::darkBlue);
        QPainter painter(&image);
        painter.fillRect(0, 0, size.width() / 2, size.height() / 3, Qt::yellow);
        painter.end();
        QByteArray data;
        QBuffer buffer(&data);
        buffer.open(QIODevice::WriteOnly);
        EXPECT_TRUE(image.save(&buffer, format, 90));
        return addFile(relative, data);
    }

    // Marks a JPEG as held sideways (shown turned 90 degrees clockwise).
    static void setOrientation(const QString &path, uint16_t orientation)
    {
        auto image = Exiv2::ImageFactory::open(QFile::encodeName(path).toStdString());
        image->readMetadata();
        image->exifData()["Exif.Image.Orientation"] = orientation;
        image->writeMetadata();
    }

    // Metadata as a camera writes it.
    static void setExif(const QString &path, const std::map<std::string, std::string> &values)
    {
        auto image = Exiv2::ImageFactory::open(QFile::encodeName(path).toStdString());
        image->readMetadata();
        for (const auto &[key, value] : values)
            image->exifData()[key] = value;
        image->writeMetadata();
    }

    QString thumbnails() const { return storage() + QStringLiteral("/acc/thumbnails"); }

    // The stand-in's record of its preview uploads.
    QList<QJsonObject> uploads() const
    {
        QList<QJsonObject> runs;
        for (const QByteArray &line : readAll(thumbnails() + QStringLiteral("/uploads.jsonl")).split('\n'))
            if (!line.isEmpty())
                runs << QJsonDocument::fromJson(line).object();
        return runs;
    }

    int uploadedFiles() const
    {
        int files = 0;
        for (const QJsonObject &run : uploads())
            files += run.value(QStringLiteral("files")).toInt();
        return files;
    }

    // The stored preview of an image, by its file name and kind suffix.
    QString stored(const QString &name) const
    {
        QDirIterator files(thumbnails(), QDir::Files, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const QString path = files.next();
            if (path.endsWith(QLatin1Char('/') + name))
                return path;
        }
        return QString();
    }

    QStringList batchFolders() const
    {
        return QDir(root.filePath(QStringLiteral("var/lib/kavora/acc"))).entryList({QStringLiteral("Thumbs_*")}, QDir::Dirs);
    }

    // The key list the application writes at sign-in: the previews' uploads
    // then carry the encoded password.
    void writeKeyList() { root.writeFile(QStringLiteral("var/lib/kavora/acc/EncKeyENCL"), "keys"); }
};

TEST_F(SideTasks, BackupUploadsThreePreviewsPerReadableImageInBatchesOf25)
{
    struct Shape
    {
        QSize size;
        const char *format;
    };
    const QList<Shape> shapes = {{{2000, 1000}, "JPEG"}, {{100, 100}, "PNG"},  {{100, 30}, "JPEG"},
                                 {{640, 480}, "PNG"},    {{300, 900}, "JPEG"}, {{1500, 1500}, "JPEG"}};
    // The first six are the shapes whose previews are measured below; the
    // rest only fill the batches, and are small: the previews are made at
    // low priority, which a loaded machine serves last.
    const Shape filler = {{64, 48}, "JPEG"};
    QStringList images;
    for (int i = 0; i < 57; ++i) {
        const Shape &shape = i < shapes.size() ? shapes.at(i) : filler;
        const QLatin1String suffix(QByteArray(shape.format) == "PNG" ? ".png" : ".jpg");
        images << addImage(QStringLiteral("Photos/%1/img%2%3").arg(i % 3).arg(i, 2, 10, QLatin1Char('0')).arg(suffix),
                           shape.size, shape.format);
    }
    // Two photos held sideways: their previews stand upright.
    const QString sideways = addImage(QStringLiteral("Photos/sideways.jpg"), {400, 200}, "JPEG");
    setOrientation(sideways, 6);
    const QString sideways2 = addImage(QStringLiteral("Photos/sideways 2.jpeg"), {2400, 1200}, "JPEG");
    setOrientation(sideways2, 8);
    // A picture cut short gives no preview and is reported; its batch goes on.
    const QString broken = addImage(QStringLiteral("Photos/broken.png"), {800, 600}, "PNG");
    QFile cut(broken);
    ASSERT_TRUE(cut.resize(cut.size() / 2));
    addFile(QStringLiteral("notes.txt"), "not an image");
    // Batch folders an earlier failed upload left: a stale one goes with the
    // next batch's sweep, a recent one stays.
    const QString stale = root.writeFile(QStringLiteral("var/lib/kavora/acc/Thumbs_01-01-2026-00-00-00.000_0/x_THINT"), "x");
    const QString recent = root.writeFile(QStringLiteral("var/lib/kavora/acc/Thumbs_01-01-2026-01-00-00.000_0/x_THINT"), "x");
    giveTree(QFileInfo(stale).path());
    giveTree(QFileInfo(recent).path());
    age(QFileInfo(stale).path(), 5 * 3600);
    age(QFileInfo(recent).path(), 3600);
    writeKeyList();
    signIn();
    startDaemon();

    ASSERT_EQ(backUp(), 0);
    const int expected = 59 * 3;
    ASSERT_TRUE(waitFor([&] { return uploadedFiles() >= expected; }, 90000))
        << uploadedFiles() << "\n" << trace("DaemonTrace.log").right(3000).toStdString();
    EXPECT_EQ(uploadedFiles(), expected);

    // 60 images: batches of 25, 25 and the final 10, each uploaded by one
    // run of the tool with the preview options on its batch's list.
    const QList<QJsonObject> runs = uploads();
    ASSERT_EQ(runs.size(), 3);
    const QRegularExpression list(QStringLiteral("/var/lib/kavora/acc/Thumbs_[0-9.-]+_[0-9]+/source\\.txt$"));
    QList<int> batchImages;
    for (const QJsonObject &run : runs) {
        EXPECT_TRUE(list.match(run.value(QStringLiteral("list")).toString()).hasMatch())
            << run.value(QStringLiteral("list")).toString().toStdString();
        const QStringList options = run.value(QStringLiteral("arguments")).toVariant().toStringList();
        for (const char *option : {"--thumbnail", "--files-from", "--temp", "--errlog-from", "--relative", "--timeout",
                                   "--encode", "--password-file"})
            EXPECT_TRUE(options.contains(QLatin1String(option))) << option;
        EXPECT_EQ(run.value(QStringLiteral("files")).toInt() % 3, 0);
        batchImages << (run.value(QStringLiteral("files")).toInt() + 2) / 3;
    }
    EXPECT_LE(batchImages.at(0), 25);
    EXPECT_LE(batchImages.at(1), 25);
    EXPECT_LE(batchImages.at(2), 10);

    // Sizes: the intermediate fits in 1280 x 960, the square kinds are cut
    // to the centre when the shorter side allows it.
    struct Case
    {
        QString name;
        QSize intermediate, small, tiny;
    };
    const QList<Case> cases = {
        {QStringLiteral("img00.jpg"), {1280, 640}, {135, 135}, {40, 40}},
        {QStringLiteral("img01.png"), {100, 100}, {100, 100}, {40, 40}},
        {QStringLiteral("img02.jpg"), {100, 30}, {100, 30}, {40, 12}},
        {QStringLiteral("img04.jpg"), {300, 900}, {135, 135}, {40, 40}},
        {QStringLiteral("sideways.jpg"), {200, 400}, {135, 135}, {40, 40}},
        {QStringLiteral("sideways 2.jpeg"), {480, 960}, {135, 135}, {40, 40}},
    };
    for (const Case &item : cases) {
        const QList<std::pair<QString, QSize>> kinds = {
            {"_THINT", item.intermediate}, {"_THSML", item.small}, {"_THTIN", item.tiny}};
        for (const auto &[suffix, size] : kinds) {
            const QString path = stored(item.name + suffix);
            ASSERT_FALSE(path.isEmpty()) << (item.name + suffix).toStdString();
            QImageReader reader(path);
            EXPECT_EQ(reader.format(), QByteArray("jpeg")) << path.toStdString();
            EXPECT_EQ(reader.size(), size) << path.toStdString();
        }
    }
    // The upright preview of the sideways photo has the yellow corner top right.
    const QImage upright(stored(QStringLiteral("sideways.jpg_THINT")));
    EXPECT_GT(qRed(upright.pixel(upright.width() - 5, 5)), 200);
    EXPECT_LT(qRed(upright.pixel(5, 5)), 100);

    EXPECT_TRUE(stored(QStringLiteral("broken.png_THINT")).isEmpty());
    EXPECT_TRUE(stored(QStringLiteral("notes.txt_THINT")).isEmpty());
    EXPECT_TRUE(trace("DaemonTrace.log").contains(QStringLiteral("Thumbnail not made for %1").arg(broken)))
        << trace("DaemonTrace.log").right(3000).toStdString();
    // The batch folders go once their uploads succeeded.
    const QStringList left = {QFileInfo(recent).dir().dirName()};
    EXPECT_TRUE(waitFor([&] { return batchFolders() == left; })) << batchFolders().join(' ').toStdString();
}

TEST_F(SideTasks, PictureMetadataGoesUpWithSignedPositions)
{
    const QString south = addImage(QStringLiteral("Photos/lima.jpg"), {64, 48}, "JPEG");
    setExif(south, {{"Exif.Photo.DateTimeDigitized", "2021:07:04 10:11:12"},
                    {"Exif.Image.Model", "KV-Cam 7"},
                    {"Exif.GPSInfo.GPSLatitudeRef", "S"},
                    {"Exif.GPSInfo.GPSLatitude", "12/1 30/1 0/1"},
                    {"Exif.GPSInfo.GPSLongitudeRef", "W"},
                    {"Exif.GPSInfo.GPSLongitude", "77/1 15/1 0/1"}});
    const QString north = addImage(QStringLiteral("Photos/paris.jpg"), {64, 48}, "JPEG");
    setExif(north, {{"Exif.GPSInfo.GPSLatitudeRef", "N"},
                    {"Exif.GPSInfo.GPSLatitude", "48/1 45/1 0/1"},
                    {"Exif.GPSInfo.GPSLongitudeRef", "E"},
                    {"Exif.GPSInfo.GPSLongitude", "2/1 15/1 0/1"}});
    const QString model = addImage(QStringLiteral("Photos/model only.jpg"), {64, 48}, "JPEG");
    setExif(model, {{"Exif.Image.Model", "KV-Cam 7"}});
    addImage(QStringLiteral("Photos/plain.png"), {64, 48}, "PNG");
    writeKeyList();
    signIn();
    startDaemon();

    ASSERT_EQ(backUp(), 0);
    const QString records = storage() + QStringLiteral("/acc/imagemeta.jsonl");
    ASSERT_TRUE(waitFor([&] { return readAll(records).count('\n') >= 3; }, 60000))
        << readAll(records).toStdString() << trace("DaemonTrace.log").right(2000).toStdString();
    QMap<QString, QString> attributes;
    for (const QByteArray &line : readAll(records).split('\n')) {
        const QJsonObject record = QJsonDocument::fromJson(line).object();
        if (!record.isEmpty())
            attributes.insert(QFileInfo(record.value("file").toString()).fileName(), record.value("attributes").toString());
    }
    EXPECT_EQ(attributes.value("lima.jpg"), QStringLiteral("2021/07/04 10:11:12|-12.5,-77.25|KV-Cam 7"));
    EXPECT_EQ(attributes.value("paris.jpg"), QStringLiteral("|48.75,2.25|"));
    EXPECT_EQ(attributes.value("model only.jpg"), QStringLiteral("|,|KV-Cam 7"));
    // An image without any of the values is left out.
    EXPECT_EQ(attributes.size(), 3);
    EXPECT_TRUE(waitFor([&] {
        return QDir(root.filePath(QStringLiteral("var/lib/kavora/acc"))).entryList({QStringLiteral("ImageMD_*")}, QDir::Dirs).isEmpty();
    }));
}

// Extended attributes, as the file's owner would see them.
QByteArray attribute(const QString &path, const char *name)
{
    QByteArray value(256, '\0');
    const ssize_t size = ::lgetxattr(QFile::encodeName(path).constData(), name, value.data(), size_t(value.size()));
    return size < 0 ? QByteArray() : value.left(size);
}

void setAttribute(const QString &path, const char *name, const QByteArray &value)
{
    ASSERT_EQ(::lsetxattr(QFile::encodeName(path).constData(), name, value.constData(), size_t(value.size()), 0), 0)
        << path.toStdString() << " " << name;
}

TEST_F(SideTasks, AttributeListsOfAStoreFolderGoUpAndComeBackWithItsRestore)
{
    const QString top = addFile(QStringLiteral("Backups.backupdb/top.txt"), "top");
    const QString inner = addFile(QStringLiteral("Backups.backupdb/Latest/a.txt"), "inner");
    const QString store = QFileInfo(top).path();
    setAttribute(top, "user.color", "blue");
    setAttribute(store + "/Latest", "user.tag", "x");
    setAttribute(inner, "user.note", QByteArray("bin\0ary", 7));
    writeKeyList();
    signIn();
    startDaemon();
    ASSERT_EQ(backUp(), 0);

    // The lists lie beside the store folder's entries on the account, one
    // per entry, with the entry and the items directly inside it.
    QString stored;
    QDirIterator lists(storage() + "/acc/home", {".__Latest.idxlist"}, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    ASSERT_TRUE(lists.hasNext()) << trace("DaemonTrace.log").right(2000).toStdString();
    stored = QFileInfo(lists.next()).path();
    ASSERT_TRUE(stored.endsWith(store)) << stored.toStdString();
    const QVariantMap latest = PropertyList::readFile(stored + "/.__Latest.idxlist").toMap();
    EXPECT_EQ(latest.value("Latest").toMap().value("user.tag").toByteArray(), QByteArray("x"));
    EXPECT_EQ(latest.value("a.txt").toMap().value("user.note").toByteArray(), QByteArray("bin\0ary", 7));
    const QString topList = stored + "/.__top.txt.idxlist";
    EXPECT_EQ(PropertyList::readFile(topList).toMap().keys(), QStringList{"top.txt"});

    // A list from the server that names other namespaces sets only its
    // "user." attributes.
    QVariantMap tampered{{"top.txt", QVariantMap{{"user.color", QByteArray("green")},
                                                 {"security.capability", QByteArray("\x01\x00\x00\x02", 4)},
                                                 {"trusted.overlay", QByteArray("y")}}}};
    ASSERT_TRUE(PropertyList::writeFile(topList, tampered));
    giveTree(storage());

    const QString elsewhere = home() + "/Restored";
    QDir().mkpath(elsewhere);
    giveTree(elsewhere);
    const QString accountStore = stored.mid((storage() + "/acc/home").size());
    sendOperation(restoreRequest(2, {{"restoreLocation", elsewhere},
                                     {"restoreSetSize", QVariantList{QVariantMap{{"FileName", accountStore}, {"FileType", "Folder"}}}}}));
    ASSERT_EQ(completionStatus(readUntil()), 0);
    const QString restored = elsewhere + "/Backups.backupdb";
    EXPECT_EQ(readAll(restored + "/Latest/a.txt"), QByteArray("inner"));
    EXPECT_EQ(attribute(restored + "/Latest", "user.tag"), QByteArray("x"));
    EXPECT_EQ(attribute(restored + "/Latest/a.txt", "user.note"), QByteArray("bin\0ary", 7));
    EXPECT_EQ(attribute(restored + "/top.txt", "user.color"), QByteArray("green"));
    EXPECT_TRUE(attribute(restored + "/top.txt", "security.capability").isNull());
    EXPECT_TRUE(attribute(restored + "/top.txt", "trusted.overlay").isNull());
    // The lists are read once and removed.
    EXPECT_FALSE(QFile::exists(restored + "/.__top.txt.idxlist"));
    EXPECT_FALSE(QFile::exists(restored + "/.__Latest.idxlist"));
    EXPECT_TRUE(trace("InteractiveTrace.log").contains("security.capability")) << trace("InteractiveTrace.log").right(2000).toStdString();
}

} // namespace

// A storage-tool account's classic backup session sends previews of the
// images it backed up, as a backup run as an operation does; files
// already on the account and other files give none.
TEST_F(SideTasks, AClassicSessionSendsPreviewsOfTheImagesItBackedUp)
{
    QStringList images;
    for (int i = 0; i < 4; ++i)
        images << addImage(QStringLiteral("Photos/session %1.jpg").arg(i), {320, 240}, "JPEG");
    addFile(QStringLiteral("notes.txt"), "not an image");
    writeKeyList();
    signIn();
    startDaemon();
    sendClassic(QStringLiteral("IntBackup"), QStringLiteral("Start"));
    const QList<QVariantMap> session = readClassicSession();
    ASSERT_FALSE(session.isEmpty());
    ASSERT_EQ(session.last().value(QStringLiteral("State")).toString(), QStringLiteral("Success"));
    const int expected = int(images.size()) * 3;
    ASSERT_TRUE(waitFor([&] { return uploadedFiles() >= expected; }, 90000))
        << uploadedFiles() << "\n" << trace("DaemonTrace.log").right(3000).toStdString();
    EXPECT_EQ(uploadedFiles(), expected);

    // A second session finds every file on the account: no new previews.
    sendClassic(QStringLiteral("IntBackup"), QStringLiteral("Start"));
    const QList<QVariantMap> second = readClassicSession();
    ASSERT_FALSE(second.isEmpty());
    ASSERT_EQ(second.last().value(QStringLiteral("State")).toString(), QStringLiteral("Success"));
    EXPECT_TRUE(waitFor([&] { return batchFolders().isEmpty(); }));
    EXPECT_EQ(uploadedFiles(), expected);
}
