#pragma once
#include <QString>

// The login check of an account of the older type before a scheduled job:
// a dry run of the rsync-style client against the account's "travine"
// module, up to six attempts, through its own copy of the stunnel client
// (so that no running operation's tunnel is touched) when SSL is chosen,
// else straight to the server's port 65368. A failing tunnel fails the
// check: it never goes on without SSL, and the choice is never changed.
//
// The password goes to the client's environment alone; the client's output
// goes to the file of the registry key "SchedulerLoginInfo", which
// isLoginSuccess reads. Runs on the asking thread and blocks it.
class KavoraOlderAccountLogin
{
public:
    static constexpr int kAttempts = 6;

    // The account's login details of the profile's home folder give the
    // module user, the password and the server.
    static bool isValidUser(const QString &user, const QString &profile);
    // A line of the output file beginning with "_exit_cleanup" whose code
    // after "_exit_cleanup(code=" is 0 (read up to the first ",").
    static bool isLoginSuccess(const QString &outputPath);
    static QString outputPath();

private:
    static bool runClient(const QString &moduleUser, const QString &password, const QString &server, bool ssl,
                          const QString &profile);
};
