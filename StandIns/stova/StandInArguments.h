#pragma once
#include <QMap>
#include <QString>
#include <QStringList>

// The storage tool's command line with its argument file expanded.
//
// The callers start the tool in one of these forms:
//   tool [options and positionals]
//   tool [--password-file=P] [--pvt-key=K] --utf8-cmd=<argument file>
//   tool <tool path again> [P] [K] --utf8-cmd=<argument file>
// An argument equal to the tool's own path right after element 0 is skipped,
// empty arguments are skipped, and the argument file (UTF-8, one argument a
// line, lines joined by "\n", no quoting) is read in the place of its option.
class StandInArguments
{
public:
    // argv as the process received it: element 0 is the program.
    bool parse(const QStringList &argv, QString *error);

    bool has(const QString &option) const { return mOptions.contains(option); }
    // Text after "=" of an option such as "--o"; empty when absent.
    QString value(const QString &option) const { return mOptions.value(option); }
    qint64 number(const QString &option, qint64 fallback) const;
    QStringList positionals() const { return mPositionals; }
    // Option names in the order given.
    QStringList optionNames() const { return mOrder; }

private:
    static bool isOwnPath(const QString &argument, const QString &program);
    bool readArgumentFile(const QString &path, QStringList *arguments, QString *error) const;
    void add(const QString &argument);

    QMap<QString, QString> mOptions;
    QStringList mOrder;
    QStringList mPositionals;
};
