// KavoraDatabaseCompare <profile> <account> prints the file rows that the
// profile's file database of the account, "<account>.tr", shares by name with
// its copy "<account>copy.tr" beside it: one JSON object per line with the
// keys NAME, FILE_LMD, FILE_SIZE, HASH_VALUE, SEEK_ID and FULLPATHSEEK_ID.
// It exits with 1 when either file is missing or cannot be read, so that an
// unreadable pair is not taken for two files with nothing in common.
#include "KavoraDaemon/FileDatabase/KVDatabaseComparator.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = application.arguments();
    if (arguments.size() != 3) {
        std::fprintf(stderr, "usage: KavoraDatabaseCompare <profile> <account>\n");
        return 2;
    }
    KVDatabaseComparator comparator;
    comparator.SetUserName(arguments.at(2), arguments.at(1));
    QString error;
    const QList<QVariantMap> common = comparator.compareClientServerDataBaseWithPath({}, {}, &error);
    if (!error.isEmpty()) {
        std::fprintf(stderr, "KavoraDatabaseCompare: %s\n", qPrintable(error));
        return 1;
    }
    for (const QVariantMap &row : common)
        std::printf("%s\n", QJsonDocument(QJsonObject::fromVariantMap(row)).toJson(QJsonDocument::Compact).constData());
    return 0;
}
