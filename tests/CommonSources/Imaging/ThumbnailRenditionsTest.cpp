// The three previews of an image: their sizes for the shapes that decide
// whether an image is cut and scaled, and what a bad file gives.
#include "tests/Support/TempRoot.h"
#include "CommonSources/Imaging/ThumbnailRenditions.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <gtest/gtest.h>

namespace {

TEST(ThumbnailRenditions, SizesOfTheThreeKindsByShape)
{
    struct Case
    {
        QSize image, intermediate, small, tiny;
    };
    // Nothing is enlarged: 100 x 100 stays as it is for the 135 square. The intermediate kind fits
    // into 1280 x 960 and keeps its shape, so 500 x 4000 shrinks by 960/4000 = 0.24 to 120 x 960,
    // while the square kinds cut it to 500 x 500 first.
    const QList<Case> cases = {
        {{100, 100}, {100, 100}, {100, 100}, {40, 40}},    // square: never cut
        {{2000, 1000}, {1280, 640}, {135, 135}, {40, 40}}, // cut to 1000 x 1000, then scaled
        {{100, 30}, {100, 30}, {100, 30}, {40, 12}},       // too short to cut for either square kind
        {{1280, 960}, {1280, 960}, {135, 135}, {40, 40}},  // fits exactly
        {{500, 4000}, {120, 960}, {135, 135}, {40, 40}},
    };
    // The order matters, as the tests pick kinds by index: 0 intermediate, 1 small, 2 tiny.
    const QList<ThumbnailRenditions::Kind> &kinds = ThumbnailRenditions::kinds();
    ASSERT_EQ(kinds.size(), 3);
    for (const Case &item : cases) {
        QImage image(item.image, QImage::Format_RGB32);
        image.fill(Qt::gray);
        EXPECT_EQ(ThumbnailRenditions::rendition(image, kinds.at(0)).size(), item.intermediate) << item.image.width();
        EXPECT_EQ(ThumbnailRenditions::rendition(image, kinds.at(1)).size(), item.small) << item.image.width();
        EXPECT_EQ(ThumbnailRenditions::rendition(image, kinds.at(2)).size(), item.tiny) << item.image.width();
    }
}

TEST(ThumbnailRenditions, LargeImagesAreDecodedSmallerOnlyWhenTheSquaresKeepTheirPixels)
{
    // 3000 x 4000 is bound by its height: 0.24 gives 720 x 960, whose short side still exceeds the
    // 135 of the larger square. 10000 x 100 would fall below even the 40 of the tiny one, so it is
    // decoded in full.
    const QList<std::pair<QSize, QSize>> cases = {
        {{4000, 3000}, {1280, 960}}, {{3000, 4000}, {720, 960}}, {{1280, 960}, {1280, 960}},
        {{10000, 100}, {10000, 100}}, // fitted it would be 13 pixels high
        {{100, 30}, {100, 30}}};
    for (const auto &[full, decoded] : cases)
        EXPECT_EQ(ThumbnailRenditions::decodeSize(full), decoded) << full.width() << "x" << full.height();

    // Cut as the full image would be, from its smaller decoding.
    QImage decodedImage(1280, 640, QImage::Format_RGB32);
    decodedImage.fill(Qt::gray);
    // The last argument is the size of the full image. Its 1000 x 1000 square corresponds to 640 x
    // 640 in this decoding, which is then scaled to 135.
    EXPECT_EQ(ThumbnailRenditions::rendition(decodedImage, ThumbnailRenditions::kinds().at(1), {2000, 1000}).size(),
              QSize(135, 135));
}

TEST(ThumbnailRenditions, SquareKindsShowTheCentre)
{
    QImage image(300, 100, QImage::Format_RGB32);
    image.fill(Qt::black);
    // White fills columns 100 to 199, exactly the centred 100 x 100 square.
    for (int x = 100; x < 200; ++x)
        for (int y = 0; y < 100; ++y)
            image.setPixel(x, y, qRgb(255, 255, 255));
    const QImage tiny = ThumbnailRenditions::rendition(image, ThumbnailRenditions::kinds().at(2));
    EXPECT_EQ(tiny.size(), QSize(40, 40));
    // The outermost columns are checked because a cut taken off centre, or a squeezed whole image,
    // would bring black in at an edge.
    EXPECT_EQ(tiny.pixel(0, 20), qRgb(255, 255, 255));
    EXPECT_EQ(tiny.pixel(39, 20), qRgb(255, 255, 255));
}

TEST(ThumbnailRenditions, RenderWritesThreeJpegFilesOrSaysWhyNot)
{
    TempRoot root;
    QImage transparent(300, 200, QImage::Format_ARGB32);
    // Qt::transparent is black with zero alpha, and JPEG stores no alpha, so without a white
    // ground the red value would be near 0. The limit of 240 instead of 255 allows for lossy
    // compression.
    transparent.fill(Qt::transparent);
    const QString png = root.filePath(QStringLiteral("clear.png"));
    ASSERT_TRUE(transparent.save(png));
    // The closing slash is needed because file names are appended to this text directly.
    const QString folder = root.filePath(QStringLiteral("out")) + QLatin1Char('/');
    QDir().mkpath(folder);
    // An empty text means success; otherwise it holds the reason.
    ASSERT_EQ(ThumbnailRenditions::render(png, folder), QString());
    for (const char *suffix : {"_THINT", "_THSML", "_THTIN"}) {
        // The suffix follows the whole name, as in "clear.png_THINT", so the name does not tell
        // the format and the reader finds it from the content.
        QImageReader reader(folder + QStringLiteral("clear.png") + QLatin1String(suffix));
        EXPECT_EQ(reader.format(), QByteArray("jpeg")) << suffix;
        // Transparent parts show on white.
        EXPECT_GT(qRed(reader.read().pixel(0, 0)), 240) << suffix;
    }

    QFile source(png);
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    // The PNG signature and header chunk take 33 bytes, so 60 keep them whole: the file still
    // passes as a PNG with a known size and fails only when its pixels are decoded.
    const QString cut = root.writeFile(QStringLiteral("cut.png"), source.readAll().left(60));
    root.writeFile(QStringLiteral("text.jpg"), "plain text, not a picture");
    // The last entry is a folder, which exists but cannot be read as a picture.
    for (const QString &bad : {cut, root.filePath(QStringLiteral("text.jpg")), root.filePath(QStringLiteral("gone.jpg")),
                               root.filePath(QStringLiteral("out"))}) {
        EXPECT_FALSE(ThumbnailRenditions::render(bad, folder).isEmpty()) << bad.toStdString();
        // A failed call must not leave a preview behind that could pass for a finished one.
        EXPECT_FALSE(QFile::exists(folder + QFileInfo(bad).fileName() + QStringLiteral("_THINT"))) << bad.toStdString();
    }
}

} // namespace
