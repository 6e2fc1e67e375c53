#include "CommonSources/StovaLib/ShellTask.h"

#include "Platform/ChildProcess.h"

#include <QStringDecoder>

std::unique_ptr<ChildProcess> ShellTask::taskForShellCommand(const QStringList &arguments)
{
    auto task = std::make_unique<ChildProcess>();
    task->setArguments(arguments);
    return task;
}

QString ShellTask::executeShellCommandSynchronously(const QStringList &arguments)
{
    auto task = taskForShellCommand(arguments);
    task->setOutputMode(ChildProcess::Channel::StandardOutput, ChildProcess::Mode::Pipe);
    task->setOutputMode(ChildProcess::Channel::StandardError, ChildProcess::Mode::MergeWithOutput);
    if (!task->start())
        return QString();
    task->waitForFinished(-1);
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8(task->readAllStandardOutput());
    return utf8.hasError() ? QString() : text;
}

bool ShellTask::executeShellCommandAsynchronously(const QStringList &arguments, QString *error)
{
    auto task = taskForShellCommand(arguments);
    if (!task->start(error))
        return false;
    task->detach();
    return true;
}
