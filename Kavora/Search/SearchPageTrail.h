#pragma once
#include <QHash>
#include <QSet>
#include <QString>
#include <QVariantList>

#include <optional>

// What the search page keeps of its pages besides their files, a few
// texts a page: where each page starts (the row reference and kind of the
// hit before it), so that a page whose file cannot be read is asked for
// again from there; and the ticks of a page left whose file could not be
// written with them, laid over the page when it is shown again, from its
// older file or from the server. A new search starts an empty trail.
// Window's thread.
class SearchPageTrail
{
public:
    struct Start
    {
        QString refId;
        QString fileType;
    };
    void clear();
    void setStart(int page, const Start &start);
    std::optional<Start> start(int page) const;
    // The pages from this one on are asked for again (their rows moved):
    // their starts after it and their kept ticks go.
    void dropFrom(int page);

    // The page's file was written with its ticks (true) or not: the ticks
    // of its hits are kept until a write holds them.
    void pageWritten(int page, const QVariantList &hits, bool written);
    // The page's hits with the ticks kept for it, when there are; true
    // when they were laid over (the page's file does not hold them).
    bool applyTicks(int page, QVariantList &hits) const;

private:
    QHash<int, Start> mStarts;
    // The hits' names ticked on a page whose file lacks the ticks.
    QHash<int, QSet<QString>> mUnwrittenTicks;
};
