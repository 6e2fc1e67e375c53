#include "KVRProcessLib.h"

#include "KVChildEvents.h"
#include "KVRProcessLibController.h"

#include <QThread>
#include <QTimer>

KVRProcessLib::KVRProcessLib(KVRProcessLibController *controller, const QString &workingDirectory,
                             const QMap<QString, QString> &environment, const QStringList &arguments,
                             QObject *parent)
    : QObject(parent), mController(controller), mWorkingDirectory(workingDirectory), mEnvironment(environment),
      mArguments(arguments)
{
}

KVRProcessLib::~KVRProcessLib() = default;

void KVRProcessLib::startProcess()
{
    mIsProcessingStage = true;
    mShouldCallFinish = true;
    setCumulativeSizeForSession(0);
    mOutput.reset();
    mError.reset();
    const quint64 run = ++mRun;

    mTask = std::make_unique<ChildProcess>();
    mTask->setArguments(mArguments);
    mTask->setWorkingDirectory(mWorkingDirectory);
    mTask->setEnvironmentAdditions(mEnvironment);
    if (mCredentials)
        mTask->setCredentials(*mCredentials);
    mTask->setOutputMode(ChildProcess::Channel::StandardOutput, ChildProcess::Mode::Pipe);
    mTask->setOutputMode(ChildProcess::Channel::StandardError, ChildProcess::Mode::Pipe);
    deliverChildEvents(*mTask, this, run, &KVRProcessLib::getData, &KVRProcessLib::cleanup);

    QString error;
    if (!mTask->start(&error)) {
        qWarning("KVRProcessLib: %s", qPrintable(error));
        if (mController)
            mController->getError(error, this);
        mTask.reset();
        QMetaObject::invokeMethod(this, [this, run] { cleanup(run); }, Qt::QueuedConnection);
        return;
    }
    mProcessId = mTask->pid();
}

void KVRProcessLib::getData(int channel, const QByteArray &data, quint64 run)
{
    if (run != mRun || !mController)
        return;
    if (channel == int(ChildProcess::Channel::StandardOutput)) {
        const QString lines = mOutput.appendAndTakeLines(data);
        if (!lines.isEmpty())
            mController->updateProgress(lines, this);
    } else {
        const QString text = mError.decode(data);
        if (!text.isEmpty())
            mController->getError(text, this);
    }
}

void KVRProcessLib::cleanup(quint64 run)
{
    if (run != mRun)
        return;
    if (mController) {
        const QString lastLine = mOutput.finish();
        if (!lastLine.isEmpty())
            mController->updateProgress(lastLine, this);
        const QString errorRest = mError.finish();
        if (!errorRest.isEmpty())
            mController->getError(errorRest, this);
    }
    if (mShouldCallFinish && mController) {
        QTimer::singleShot(mFinishDelayMsecs, this, [this] {
            if (mController)
                mController->processFinishedOfEngine(this);
        });
    }
    mIsProcessingStage = false;
    mArguments.clear();
    mTask.reset();
    mWorkingDirectory.clear();
}

void KVRProcessLib::stopProcess()
{
    if (mTask)
        mTask->kill();
}

void KVRProcessLib::stopProcessForRestore()
{
    stopProcess();
}

bool KVRProcessLib::isRunning() const
{
    return mTask && mTask->isRunning();
}

int KVRProcessLib::terminationStatus() const
{
    return mTask && !mTask->isRunning() ? mTask->exitCode() : 0;
}

void KVRProcessLib::waitUntilExit()
{
    if (mTask)
        mTask->waitForFinished(-1);
}

void KVRProcessLib::haltforamoment()
{
    QThread::msleep(20);
}
