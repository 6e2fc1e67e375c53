#pragma once
#include <QString>
#include <QVariantList>

#include <memory>

class KavoraOperationDataModel;
class KavoraRestoreSearchController;

// What a restore search (KavoraRestoreSearchController) tells and asks its
// delegate, the restore list creator. Each search ends with exactly one of
// searchDidFinishSuccessfully, searchDidFailWithError or searchDidCancel.
// Online searches report on the main thread, local ones on a thread of
// their own. Methods with a body are optional.
class KavoraSearchControllerDelegateProtocol
{
public:
    virtual ~KavoraSearchControllerDelegateProtocol() = default;

    virtual void searchDidStart(KavoraRestoreSearchController * /*search*/) {}
    // A batch of result records (dictionaries of strings), also empty.
    virtual void searchDidReceiveData(const QVariantList &records, KavoraRestoreSearchController *search) = 0;
    virtual void searchDidFinishSuccessfully(KavoraRestoreSearchController * /*search*/) {}
    // The block of tool output or error text that ended the search.
    virtual void searchDidFailWithError(const QString &error, KavoraRestoreSearchController *search) = 0;
    virtual void searchDidCancel(KavoraRestoreSearchController * /*search*/) {}

    // ---- questions
    // The operation the search serves (detailed type, trash restore type).
    virtual std::shared_ptr<KavoraOperationDataModel> searchOperationData() const = 0;
    // The end date of a snapshot restore.
    virtual QString snapShotEndDate() const { return QString(); }
};
