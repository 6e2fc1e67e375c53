#pragma once
#include <QString>

// A page that hands a restore to the restore page (the search page and
// the two trash pages): the restore page tells it how that restore ended,
// with the line the page shows, so that it takes the next one. Only the
// page that asked hears of its restore; a restore started elsewhere (the
// restore page, a schedule, another client) tells none of them.
class RestoreRequestingPage
{
public:
    virtual ~RestoreRequestingPage() = default;
    // Which page asked, as the shell marks the running restore's page.
    enum class Origin { SearchPage, TrashSearch, TrashTree };
    virtual Origin restoreOrigin() const = 0;
    virtual void operationDidFinishSuccessfully(const QString &message) = 0;
    // The restore failed, or never went out (the trusted-device check).
    virtual void operationDidFailWithError(const QString &message) = 0;
    virtual void operationDidCancel(const QString &message) = 0;
    // The summary of a restore the page asked for that went through, as the
    // restore page shows its own (before operationDidFinishSuccessfully).
    virtual void restoreSummaryDidArrive(const QString & /*summary*/) {}
    // The words the page tells a success in: the line it is handed and the
    // first line of the summary it gets, so that the page says it one way;
    // empty: the restore page's.
    virtual QString successWording() const { return {}; }
};
