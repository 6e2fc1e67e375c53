#pragma once
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

#include <sys/types.h>

class QTemporaryFile;

// The storage tool's argument file, the one way every part of the system
// hands the tool a long argument list: UTF-8, one argument a line (spaces
// kept, no quoting), lines joined by a single line feed, none after the last.
// The password and private-key arguments never go into it: they stay on the
// command line, ahead of the "--utf8-cmd=" argument that names the file.
class StovaArgumentFile
{
public:
    static bool isSecretArgument(const QString &argument);
    // The tool's command line as a trace shows it, one space between
    // arguments: the secret arguments and the proxy option (which may carry
    // the proxy's user and password) are left out.
    static QString traceText(const QStringList &arguments);
    // The file's text for these tool arguments (secret arguments left out).
    static QByteArray content(const QStringList &toolArguments);
    // Writes the file in one piece (atomically, not synced to disk: it lives
    // only as long as the run it is for), readable by its owner only. An
    // argument with a line break, which the file cannot hold, is refused:
    // nothing is written.
    static bool write(const QStringList &toolArguments, const QString &path, QString *error = nullptr);
    // How a runner writes the file again when a retry changes the
    // arguments; defaultWriter unless a caller sets another. A file in a
    // folder of the profile's goes there with the profile's rights, as the
    // first one did, so no link or lock she put there is passed by root's
    // rights.
    using Writer = std::function<bool(const QStringList &toolArguments, const QString &path)>;
    // write, with the rights the program runs with: for files in its own
    // folders.
    static Writer plainWriter();
    // A runner's writer when its caller sets none: plainWriter in a program
    // that does not run as root (it can write only what its user may); none
    // at all as root, where a runner cannot tell whose folder the file lies
    // in: the retry is not run and the first failure stands. A root caller
    // whose file lies in its own tree sets plainWriter.
    static Writer defaultWriter();
    // The tool's command line in argument-file mode: only the "--utf8-cmd="
    // argument when both secret arguments are empty, otherwise both (an
    // empty one as an empty argument) and then "--utf8-cmd=".
    static QStringList commandLine(const QString &passwordArg, const QString &pvtKeyArg, const QString &filePath);
    static QString utf8CommandArgument(const QString &filePath);
    // A proxy option that names a user or a password
    // ("--proxy=user:password@host:port").
    static bool carriesProxyCredentials(const QString &argument);

    // The argument file a runner makes for a run whose caller hands it the
    // arguments themselves: a proxy's credentials on a command line are
    // there for every local user to read (/proc/PID/cmdline, ps). The file
    // is created afresh under a name no one else holds (no planted link is
    // followed), readable by the tool's user alone, locked while its run
    // lives, and goes when its runner releases it (the tool has ended), at
    // its next commandLine, or with this object.
    class RunFile
    {
    public:
        // The owner the file is handed to when the tool runs as another user.
        struct Owner
        {
            uid_t uid = 0;
            gid_t gid = 0;
        };
        RunFile();
        ~RunFile();
        RunFile(RunFile &&) noexcept;
        RunFile &operator=(RunFile &&) noexcept;
        // What the tool is started with after its program: toolArguments as
        // they are when none carries proxy credentials; else the secret
        // arguments and "--utf8-cmd=" naming the file that holds all the
        // others. Nothing, with the reason, when the file cannot be made:
        // the run must not start (the credentials never fall back to the
        // command line).
        std::optional<QStringList> commandLine(const QStringList &toolArguments, const std::optional<Owner> &owner,
                                               QString *error);
        // Removes the file: its tool has ended.
        void release();

        // Where a file for a tool of this program's own user goes: her
        // private runtime folder when she has one (a crash leaves nothing
        // there past her session), else the temporary folder. The runtime
        // folder counts only when it is a folder of this user's, not a link,
        // with no rights for anyone else. A file handed to another user
        // always goes to the temporary folder, where that user can reach it.
        static QString folder(bool forAnotherUser);
        // A folder of this user's alone for work folders of fixed names:
        // her private runtime folder when she has one, else her folder of
        // the temporary folder: an earlier session's when one is there and
        // private (hers, mode 0700), else one this process makes under a
        // name no one else can have made first; checked at each call, made
        // again when it went, removed at the process's end when empty. Empty
        // when none can be had.
        static QString privateFolder();
        // Removes from folder the files a crashed run of this user left:
        // "kavora-tool-*" regular files she owns, older than minimumAgeSeconds
        // and locked by no live run. The first runner of a program sweeps
        // its folder once. Returns how many went.
        static int sweepStale(const QString &folder, qint64 minimumAgeSeconds);

    private:
        std::unique_ptr<QTemporaryFile> mFile;
    };
};
