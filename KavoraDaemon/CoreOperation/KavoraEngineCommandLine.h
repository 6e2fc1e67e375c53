#pragma once
#include "CommonSources/StovaLib/StovaArgumentFile.h"

#include <QString>
#include <QStringList>

class KavoraEngineCredentials;

// The short command line and the argument file of an engine's tool run.
// Only the password-file and private-key options stay on the command line
// (in that order, each only when present), then "--utf8-cmd=" naming the
// argument file, which holds every other argument one a line (the format of
// StovaArgumentFile).
//
// The values of the two secret options never appear on a command line,
// which every local user can read: each non-empty value is written to a file
// beside the argument file ("<argument file>.pwd", "<argument file>.key"),
// readable by the tool's user alone, and the option names that file.
class KavoraEngineCommandLine
{
public:
    KavoraEngineCommandLine() = delete;

    // Takes the secret options out of arguments and returns the command line.
    static QStringList createUTF8CommandArguments(QStringList &arguments, const QString &cluPath,
                                                  const QString &argumentsPath, const KavoraEngineCredentials &owner);
    // The argument file, atomically, written by the tool's user.
    static bool writeArgumentFile(const QStringList &arguments, const QString &argumentsPath,
                                  const KavoraEngineCredentials &owner);
    // The same write, for a runner that writes the file again on a retry.
    static StovaArgumentFile::Writer argumentFileWriter(const KavoraEngineCredentials &owner);
    // Hands a runner (either storage-tool runner) the secret options of a
    // command line made by createUTF8CommandArguments; the one not on it is
    // set empty, so a reused runner keeps no option of its last run.
    template <typename Runner>
    static void passSecretOptions(const QStringList &commandLine, Runner &runner)
    {
        runner.setPasswordArg(optionOf(commandLine, QStringLiteral("--password-file=")));
        runner.setPvtKeyArg(optionOf(commandLine, QStringLiteral("--pvt-key=")));
    }
    static QString passwordFilePath(const QString &argumentsPath);
    static QString privateKeyFilePath(const QString &argumentsPath);
    // Removes the secret files of an argument file, with the tool's user's rights.
    static void removeSecretFiles(const QString &argumentsPath, const KavoraEngineCredentials &owner);

private:
    // The first element that starts with prefix, or empty.
    static QString optionOf(const QStringList &commandLine, const QString &prefix);
    static QString secretOption(const QString &option, const QString &prefix, const QString &filePath,
                                const KavoraEngineCredentials &owner);
};
