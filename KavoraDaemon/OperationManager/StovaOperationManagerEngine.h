#pragma once
// One engine of the operation manager: its runner and what the manager
// keeps about its current list. Shared by the manager's source files only.
#include "CommonSources/StovaLib/KavoraProcessLib.h"
#include "KavoraDaemon/OperationManager/StovaOperationManager.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <memory>

struct StovaOperationManager::Engine
{
    int number = 1;
    std::unique_ptr<KavoraProcessLib> runner;
    QString source;    // SourceA or SourceB: the list the engine runs
    QString errorFile; // this run's error file
    qint64 flyCount = -1;
    // The list is a small-file list of a Wi-Fi device backup.
    bool small = false;
    // A restore list's first line: the folder its entries lie in.
    QString restoreRoot;
    // The list whose local files are kept aside for this engine's runs.
    QString guardedList;
    // The run's error text so far, collected for the end-of-run reading.
    QString errorText;
    // Files this engine reported done, so a file counts once.
    QSet<QString> backupFileList;
    // Files this engine found gone since the listing, so a file leaves the
    // run's totals once.
    QSet<QString> filesToBeSkipped;
    bool retryFlag = false;
    bool retryInProgress = false;
    // The run has said something on its error output.
    bool errorSeen = false;
    // What the run's error output said, as read while it ran.
    QStringList errorRead;
    // A run was started whose end has not been handled yet: the runner's
    // report of it may still wait in the event queue after its process
    // ended, so the engine is not free for another list before then.
    bool awaitingEnd = false;
    bool isRunning() const { return runner->isRunning(); }
    bool isBusy() const { return awaitingEnd || isRunning(); }
};
