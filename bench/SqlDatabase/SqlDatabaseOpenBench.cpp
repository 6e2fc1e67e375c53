// Opens one encrypted database file 100 times in a row, as the daemon opens
// its file databases again and again, reading a row each time; then two
// files as often, taking turns. Prints the wall and processor time per open
// and how many keys the opens derived from the passphrase (the files are
// made first, so their keys are known). Runs in a private temporary folder;
// the first argument, when given, is the number of opens (for a run under
// callgrind).
#include "CommonSources/SqlDatabase/SqlCipherKeys.h"
#include "CommonSources/SqlDatabase/SqlDatabase.h"

#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {

const QByteArray kPassphrase = QByteArrayLiteral("bench passphrase");

double processorMs()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return now.tv_sec * 1000.0 + now.tv_nsec / 1e6;
}

bool create(const QString &path)
{
    SqlDatabase db;
    QString error;
    const bool made = db.open(path, &error, kPassphrase)
        && db.exec(QStringLiteral("CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT); INSERT INTO t (name) VALUES ('x')"), {}, &error);
    if (!made)
        std::fprintf(stderr, "%s\n", qPrintable(error));
    return made;
}

// Makes that many opens, taking the files in turn.
bool openRepeatedly(const char *what, const QStringList &paths, int opens)
{
    QElapsedTimer wall;
    wall.start();
    const double startedMs = processorMs();
    const quint64 derivedBefore = SqlCipherKeys::derivations();
    for (int i = 0; i < opens; ++i) {
        SqlDatabase db;
        QString error;
        if (!db.open(paths.at(i % paths.size()), &error, kPassphrase) || db.scalar(QStringLiteral("SELECT count(*) FROM t")).toInt() != 1) {
            std::fprintf(stderr, "%s\n", qPrintable(error));
            return false;
        }
    }
    const double processor = processorMs() - startedMs;
    std::printf("%-30s %4d opens %9.1f ms wall %9.1f ms processor %8.2f ms per open %4llu keys derived\n", what,
                opens, double(wall.elapsed()), processor, processor / opens,
                static_cast<unsigned long long>(SqlCipherKeys::derivations() - derivedBefore));
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    const int opens = argc > 1 ? qMax(1, atoi(argv[1])) : 100;
    QTemporaryDir folder;
    const QString first = QDir(folder.path()).filePath(QStringLiteral("first.db"));
    const QString second = QDir(folder.path()).filePath(QStringLiteral("second.db"));
    if (!folder.isValid() || !SqlDatabase::hasCodec() || !create(first) || !create(second))
        return 1;
    return openRepeatedly("one encrypted file", {first}, opens)
            && openRepeatedly("two encrypted files in turn", {first, second}, opens)
        ? 0 : 1;
}
