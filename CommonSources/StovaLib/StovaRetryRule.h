#pragma once
#include <QString>
#include <QStringList>

// The storage-tool runners' rule for running a command again after a
// name-resolution or network failure: the port argument becomes
// "--port=4437", and after a name-resolution failure the server's host name
// in the server argument gives way to its alternate address.
//
// Arguments are looked at within the tool's own arguments (first..last):
// the port argument is the second-to-last of them when it holds "--port",
// else the one that holds the account's whole port argument, else the first
// that begins with "--port="; the server argument is the last when it holds
// the host name, else the first that holds it. An empty host name, address or
// port text matches nothing.
class StovaRetryRule
{
public:
    static constexpr int kMaximumRetries = 3;

    static bool isNameResolutionFailure(const QString &errorText);
    static bool handleNetworkErrors(const QString &errorText);

    // Index of the first argument in first..last that contains text; -1 when
    // none does or text is empty.
    static int indexContaining(const QStringList &arguments, const QString &text, int first, int last);
    static int portArgumentIndex(const QStringList &arguments, int first, int last, const QString &accountPort);
    static int serverArgumentIndex(const QStringList &arguments, int first, int last, const QString &serverName);

    struct Plan
    {
        bool retry = false;
        QStringList arguments;
    };
    // Whether and with what arguments to run again.
    static Plan plan(const QStringList &arguments, int first, int last, bool nameResolutionFailure,
                     bool networkFailure, const QString &serverName, const QString &serverAddress,
                     const QString &accountPort);
};
