// The backup set's files at 25,000, 50,000 and 100,000 entries: the sizes
// dictionary (path to size, as the set store and the set list write it) and
// the set's array of paths, each written as XML and read back.
//   library tree   the XML made through the list library's own tree (each
//                  key added with its set call, as the writer did before);
//   toXml          the XML written from the value itself, as now;
//   writeFile      toXml and the atomic write of the file;
//   readFile       the file read back into values (our XML reader);
//   library read   the same bytes read by the list library's XML reader,
//                  as readFile read them before;
//   binary         the same value as a binary list (made by the library),
//                  read back: the library reads that form.
// Timed in the order library tree, writeFile, toXml, readFile, library
// read, binary. Prints the wall time of each, three rounds in turn, and the
// load. Then a hostile file: a dictionary of 32 MiB, as many short keys as
// fit, read by readFile (as root, when run as root) and by the library. The
// anchor, from the same run: rsync listing a folder of 100,000 files (a dry
// run that prints each name: its file list of the same size). The folder is
// made once in the work folder (first argument,
// /tmp/kavora-propertylist-bench by default).
#include "Platform/PropertyList.h"
#include "Platform/PropertyListLibrary.h"
#include "Platform/InputBounds.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include <plist/plist.h>

#include <cstdio>
#include <functional>
#include <unistd.h>

namespace {

constexpr int kAnchorFiles = 100000;

QString pathOf(int index)
{
    return QStringLiteral("/home/someone/Documents/projects/folder %1/file-%2.txt").arg(index / 1000).arg(index, 6, 10, QLatin1Char('0'));
}

double millisecondsOf(const std::function<void()> &run)
{
    QElapsedTimer wall;
    wall.start();
    run();
    return wall.nsecsElapsed() / 1e6;
}

// The XML through the library's tree, as the writer made it before.
QByteArray libraryXml(const QVariant &value)
{
    plist_t root = nullptr;
    if (value.typeId() == QMetaType::QVariantMap) {
        root = plist_new_dict();
        const QVariantMap map = value.toMap();
        for (auto it = map.cbegin(); it != map.cend(); ++it)
            plist_dict_set_item(root, it.key().toUtf8().constData(), plist_new_string(it.value().toString().toUtf8().constData()));
    } else {
        root = plist_new_array();
        for (const QVariant &element : value.toList())
            plist_array_append_item(root, plist_new_string(element.toString().toUtf8().constData()));
    }
    char *xml = nullptr;
    uint32_t length = 0;
    plist_to_xml(root, &xml, &length);
    QByteArray text(xml, qsizetype(length));
    plist_to_xml_free(xml);
    plist_free(root);
    return text;
}

// The value as a binary list, made by the library.
QByteArray libraryBinary(const QVariant &value)
{
    plist_t root = nullptr;
    if (value.typeId() == QMetaType::QVariantMap) {
        root = plist_new_dict();
        const QVariantMap map = value.toMap();
        for (auto it = map.cbegin(); it != map.cend(); ++it)
            plist_dict_set_item(root, it.key().toUtf8().constData(), plist_new_string(it.value().toString().toUtf8().constData()));
    } else {
        root = plist_new_array();
        for (const QVariant &element : value.toList())
            plist_array_append_item(root, plist_new_string(element.toString().toUtf8().constData()));
    }
    char *bytes = nullptr;
    uint32_t length = 0;
    plist_to_bin(root, &bytes, &length);
    QByteArray binary(bytes, qsizetype(length));
    plist_to_bin_free(bytes);
    plist_free(root);
    return binary;
}

// A dictionary of short keys that fills the file bound: what a user could
// leave in a settings file root reads.
QByteArray hostileDictionary()
{
    const QByteArray head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n";
    const QByteArray tail = "</dict>\n</plist>\n";
    const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
    QByteArray xml = head;
    for (quint64 index = 0;; ++index) {
        char key[8] = {};
        quint64 rest = index;
        for (int at = 6; at >= 0; --at, rest /= 62)
            key[at] = digits[rest % 62];
        const QByteArray entry = "<key>" + QByteArray(key, 7) + "</key><true/>\n";
        if (xml.size() + entry.size() + tail.size() > InputBounds::kMaxFileBytes)
            break;
        xml += entry;
    }
    return xml + tail;
}

QString load()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    return file.open(QIODevice::ReadOnly) ? QString::fromLatin1(file.readLine()).section(QLatin1Char(' '), 0, 2) : QStringLiteral("?");
}

// rsync's listing of a folder of files: milliseconds of wall time, or a
// negative number when rsync cannot run.
double anchorMilliseconds(const QString &work)
{
    const QString rsync = QStandardPaths::findExecutable(QStringLiteral("rsync"));
    if (rsync.isEmpty())
        return -1;
    const QString folder = work + QStringLiteral("/files");
    if (QDir(folder).entryList(QDir::Files).size() != kAnchorFiles) {
        QDir(folder).removeRecursively();
        QDir().mkpath(folder);
        for (int index = 0; index < kAnchorFiles; ++index) {
            QFile file(QStringLiteral("%1/file-%2.txt").arg(folder).arg(index, 6, 10, QLatin1Char('0')));
            if (!file.open(QIODevice::WriteOnly))
                return -1;
        }
    }
    QProcess process;
    // The run first: its exit code is read once it has ended.
    const double elapsed = millisecondsOf([&] {
        process.start(rsync, {QStringLiteral("-a"), QStringLiteral("--dry-run"), QStringLiteral("--out-format=%n"),
                              folder + QLatin1Char('/'), work + QStringLiteral("/copy/")});
        process.waitForFinished(600000);
        process.readAllStandardOutput();
    });
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0 ? elapsed : -elapsed;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    const QString work = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("/tmp/kavora-propertylist-bench");
    QDir().mkpath(work);
    std::printf("load at the start: %s\n", qPrintable(load()));
    for (const int entries : {25000, 50000, 100000}) {
        QVariantMap sizes;
        QVariantList set;
        for (int index = 0; index < entries; ++index) {
            sizes.insert(pathOf(index), QString::number(100 + index % 900));
            set << pathOf(index);
        }
        for (int round = 1; round <= 3; ++round) {
            for (const auto &[what, value] : {std::pair<const char *, QVariant>{"sizes dict", sizes}, {"set array", set}}) {
                QByteArray before;
                QByteArray now;
                const double library = millisecondsOf([&] { before = libraryXml(value); });
                // toXml is timed after the write, not straight after the
                // library's tree: what the release of that tree costs later
                // falls on writeFile, which makes a toXml of its own.
                const QString file = work + QStringLiteral("/bench.plist");
                const double written = millisecondsOf([&] { PropertyList::writeFile(file, value); });
                const double ours = millisecondsOf([&] { now = PropertyList::toXml(value); });
                QVariant back;
                const double read = millisecondsOf([&] { back = PropertyList::readFile(file); });
                QVariant libraryBack;
                const double libraryRead = millisecondsOf([&] { libraryBack = PropertyListLibrary::read(now); });
                const QByteArray binary = libraryBinary(value);
                QVariant binaryBack;
                const double binaryRead = millisecondsOf([&] { binaryBack = PropertyList::fromData(binary); });
                std::printf("%6d entries, %-10s round %d: library tree %8.1f ms, toXml %6.1f ms, writeFile %6.1f ms, readFile %7.1f ms, "
                            "library read %7.1f ms, binary read %7.1f ms%s%s\n",
                            entries, what, round, library, ours, written, read, libraryRead, binaryRead, before == now ? "" : " (XML DIFFERS)",
                            back == value && libraryBack == value && binaryBack == value ? "" : " (READ BACK DIFFERS)");
            }
        }
    }
    {
        const QByteArray hostile = hostileDictionary();
        const QString file = work + QStringLiteral("/hostile.plist");
        QFile out(file);
        if (out.open(QIODevice::WriteOnly) && out.write(hostile) == hostile.size()) {
            out.close();
            QVariant back;
            const double read = millisecondsOf([&] { back = PropertyList::readFile(file); });
            std::printf("hostile dictionary, %.1f MiB, %lld keys: readFile %.1f ms (%s)\n", hostile.size() / 1048576.0,
                        qlonglong(back.toMap().size()), read, ::geteuid() == 0 ? "as root" : "not as root");
            QVariant libraryBack;
            const double libraryRead = millisecondsOf([&] { libraryBack = PropertyListLibrary::read(hostile); });
            std::printf("hostile dictionary: library read %.1f ms%s\n", libraryRead, libraryBack == back ? "" : " (READ BACK DIFFERS)");
        }
    }
    const double anchor = anchorMilliseconds(work);
    if (anchor < 0)
        std::printf("anchor: rsync did not run\n");
    else
        std::printf("anchor rsync: lists %d files in %.1f ms (-a --dry-run --out-format=%%n)\n", kAnchorFiles, anchor);
    std::printf("load at the end: %s\n", qPrintable(load()));
    return 0;
}
