#pragma once
#include "tests/Support/TempRoot.h"

#include <QString>
#include <QStringList>

// Runs the built stand-in storage tool against a storage root inside a
// TempRoot, the way the system starts it: the password and key arguments on
// the command line and every other argument in an argument file.
//
// Accounts: alice (pw1, quota 1000000 bytes, device DEV1 rooted at /mac),
// dave (pw2, deduplicated, private key "k3y", device DEV1 rooted at /mac),
// carol (pw3, expired), bob (pw4, blocked); server "storage.test" on ports
// 443 and 4437.
class StovaHarness
{
public:
    struct Run
    {
        int exitCode = -1;
        QStringList output;   // lines of the output file (or standard output)
        QString error;        // the error file (or standard error)
        bool errorFileExists = false;
    };

    StovaHarness();

    QString path(const QString &relative) const { return mRoot.filePath(relative); }
    QString storage() const { return mRoot.filePath(QStringLiteral("storage")); }
    QString write(const QString &relative, const QByteArray &content) const { return mRoot.writeFile(relative, content); }
    QString writeList(const QString &relative, const QStringList &lines) const;
    static QString remote(const QString &user, const QString &path = QString());

    // Argument-file run: [tool, --password-file=P, --pvt-key=K, --utf8-cmd=F],
    // "--o=" and "--e=" added to the arguments.
    Run run(const QStringList &toolArguments, const QString &password = QStringLiteral("pw1"),
            const QString &privateKey = QString());
    // Plain run: the arguments on the command line as given, output on the
    // standard streams.
    Run runPlain(const QStringList &arguments) const;
    // Writes the fault plan of the storage root.
    void setFaultPlan(const QByteArray &json) const;

    static QString tool();
    // The value of an attribute of an XML-form output line ("" when absent).
    static QString attribute(const QString &line, const QString &name);
    // The output lines that are items (XML form), without the greeting.
    static QStringList items(const Run &run);

private:
    TempRoot mRoot;
    int mRuns = 0;
};
