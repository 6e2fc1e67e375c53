#pragma once
#include "ChildProcess.h"
#include "KVEngineCounters.h"
#include "KVOutputStreamBuffer.h"

#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class KVRProcessLibController;

// Runs one child process (element 0 of the arguments is the program) whose
// output and errors arrive through pipes: complete output lines and error
// text go to the controller while the child runs, and the controller hears
// when it has ended (one second after the end, unless told not to).
//
// The callbacks arrive on the thread this object lives in, which must run an
// event loop. A last output line without a line feed is delivered at the end.
class KVRProcessLib : public QObject, public KVEngineCounters
{
    Q_OBJECT
public:
    explicit KVRProcessLib(KVRProcessLibController *controller, const QString &workingDirectory = QString(),
                           const QMap<QString, QString> &environment = {}, const QStringList &arguments = {},
                           QObject *parent = nullptr);
    ~KVRProcessLib() override;

    void setArguments(const QStringList &arguments) { mArguments = arguments; }
    QStringList arguments() const { return mArguments; }
    // Variables added to the inherited environment, for the child only.
    void setEnvironment(const QMap<QString, QString> &environment) { mEnvironment = environment; }
    void setWorkingDirectory(const QString &folder) { mWorkingDirectory = folder; }
    // Runs the child with a profile's rights.
    void setCredentials(const ChildProcess::Credentials &credentials) { mCredentials = credentials; }
    void setFinishCall(bool shouldCall) { mShouldCallFinish = shouldCall; }
    // Delay of the finish report (one second by default).
    void setFinishDelayMsecs(int msecs) { mFinishDelayMsecs = msecs; }

    void startProcess();
    void stopProcess();
    void stopProcessForRestore();
    bool isRunning() const;
    bool IsOperationIsRunning() const { return mIsProcessingStage; }
    void SetIsOperationIsRunning(bool running) { mIsProcessingStage = running; }
    int terminationStatus() const;
    void waitUntilExit();
    void haltforamoment();
    qint32 processId() const { return mProcessId; }


private:
    void getData(int channel, const QByteArray &data, quint64 run);
    void cleanup(quint64 run);

    KVRProcessLibController *mController;
    QString mWorkingDirectory;
    QMap<QString, QString> mEnvironment;
    QStringList mArguments;
    std::optional<ChildProcess::Credentials> mCredentials;
    std::unique_ptr<ChildProcess> mTask;
    KVOutputStreamBuffer mOutput;
    KVOutputStreamBuffer mError;
    quint64 mRun = 0;
    qint32 mProcessId = 0;
    bool mIsProcessingStage = false;
    bool mShouldCallFinish = true;
    int mFinishDelayMsecs = 1000;
};
