#pragma once
#include <QString>
#include <QStringList>

#include <memory>

class ChildProcess;

// Runs another program from an argument vector (element 0 is the program),
// standard input the null device. Nothing ever goes through a shell: the
// arguments reach the program exactly as given.
class ShellTask
{
public:
    // A child, not yet started.
    static std::unique_ptr<ChildProcess> taskForShellCommand(const QStringList &arguments);
    // Runs the program to its end with output and error joined; returns the
    // text, or a null text when the program cannot start or its output is
    // not UTF-8.
    static QString executeShellCommandSynchronously(const QStringList &arguments);
    // Starts the program and leaves it to run on its own; its output goes to
    // this program's own streams. False, with the reason in *error when asked
    // for, when it cannot start.
    static bool executeShellCommandAsynchronously(const QStringList &arguments, QString *error = nullptr);
};
