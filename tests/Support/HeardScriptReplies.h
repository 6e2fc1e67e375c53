#pragma once
#include "CommonSources/AppModels/ScriptController.h"

#include <QList>
#include <QStringList>
#include <QVariant>

// What the delegate of a web-service client heard, in order: the result of
// every reply read, and the text of every failure (connection or parsing).
struct HeardScriptReplies : kavora::app::ScriptControllerDelegate
{
    QList<QVariant> results;
    QStringList failures;

    void didScriptControllerFinishedSuccessfully(const QVariant &result, kavora::app::ScriptController *) override
    {
        results.append(result);
    }
    void connectionError(const QString &message, kavora::app::ScriptController *) override { failures.append(message); }
    void parsingFailedWithError(const QString &description, kavora::app::ScriptController *) override
    {
        failures.append(description);
    }
};
