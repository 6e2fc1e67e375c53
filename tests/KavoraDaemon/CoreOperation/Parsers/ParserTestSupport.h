#pragma once
#include "KavoraDaemon/FileDatabase/DataBaseAccountInfo.h"
#include "KavoraDaemon/CoreOperation/KavoraCoreOperationParserDelegate.h"
#include "tests/Support/TempRoot.h"

#include <QFile>
#include <QSet>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

// Answers the account type the parsers ask the registry for, while it lives.
class AccountTypeScope
{
public:
    explicit AccountTypeScope(int type)
    {
        auto info = std::make_shared<Info>();
        info->type = type;
        DataBaseAccountInfo::install(info);
    }
    ~AccountTypeScope() { DataBaseAccountInfo::install(nullptr); }

private:
    struct Info : DataBaseAccountInfo
    {
        int type = 0;
        int typeOfUser(const QString &) override { return type; }
        QString currentMPCNameForUser(const QString &) override { return QStringLiteral("mac"); }
        bool isEnumerationInProgressForUser(const QString &, const QString &, const QString &) override { return false; }
    };
};

// An engine operation as the parsers see it: settings in, reports recorded.
class FakeEngine : public KavoraCoreOperationParserDelegate
{
public:
    struct Report
    {
        KavoraCoreOperationProgressModel record;
        std::optional<bool> syncFile;
    };

    int type = 0;
    int detailedType = 0;
    qint64 number = 1;
    QString user = QStringLiteral("ann@example.com");
    QString profile = QStringLiteral("ann");
    QString root;
    bool specialFailures = false;
    qint64 permissionErrors = 0;
    QStringList skippingLines;
    QSet<QString> backedUp;
    QSet<QString> inSync;

    // Called after each recorded report (a test may stop the parser there).
    std::function<void()> afterReport;

    std::vector<Report> reports;
    // For each batch end: how many reports had come before it, and the
    // file name of the record it carried.
    std::vector<std::pair<size_t, QString>> batchEnds;
    std::vector<KavoraOperationErrorDataModel> errors;
    std::vector<QVariantList> linkBatches;

    int engineOperationType() const override { return type; }
    int engineOperationDetailedType() const override { return detailedType; }
    qint64 engineNumber() const override { return number; }
    QString userName() const override { return user; }
    QString profileName() const override { return profile; }
    QString serverRoot() const override { return root; }
    bool notifySpecialFailureState() const override { return specialFailures; }
    qint64 filePermissionError() const override { return permissionErrors; }
    void setFilePermissionError(qint64 count) override { permissionErrors = count; }
    void addSkippingNonRegularFile(const QString &line) override { skippingLines << line; }
    bool containsFileInBackupList(const QString &path) const override { return backedUp.contains(path); }
    bool containsFileInSyncList(const QString &path) const override { return inSync.contains(path); }
    void parserDidReceiveProgressForFileData(const KavoraCoreOperationProgressModel &record,
                                             std::optional<bool> syncFile) override
    {
        reports.push_back({record, syncFile});
        if (afterReport)
            afterReport();
    }
    void parserDidFinishProgressBatch(const KavoraCoreOperationProgressModel &lastReport) override
    {
        batchEnds.emplace_back(reports.size(), lastReport.filename);
    }
    void errorParserDidReceiveErrorForFileData(const KavoraOperationErrorDataModel &record) override
    {
        errors.push_back(record);
    }
    void willSendToCollectLinkFailedDetails(const QVariantList &records) override { linkBatches.push_back(records); }
};

// The interactive trace of the test's root: its folder is made so lines are
// kept, and its text can be read back.
void prepareInteractiveTrace();
QString interactiveTrace();
