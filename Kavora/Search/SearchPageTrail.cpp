/*
 * Two hashes keyed by page number back a search's paging: one holds where a page starts, the other
 * the names ticked on a page whose file could not be written. A failed write puts a new set in
 * place, a good one drops it, and until then applyTicks lays the set over hits read again.
 */
#include "Kavora/Search/SearchPageTrail.h"

#include <QVariantMap>

namespace {

const QString kFileName = QStringLiteral("FileName");
const QString kChecked = QStringLiteral("checked");

} // namespace

void SearchPageTrail::clear()
{
    mStarts.clear();
    mUnwrittenTicks.clear();
}

void SearchPageTrail::setStart(int page, const Start &start)
{
    mStarts.insert(page, start);
}

std::optional<SearchPageTrail::Start> SearchPageTrail::start(int page) const
{
    const auto at = mStarts.constFind(page);
    if (at == mStarts.cend())
        return std::nullopt;
    return *at;
}

void SearchPageTrail::dropFrom(int page)
{
    // The page itself still starts where it did.
    mStarts.removeIf([page](const auto &start) { return start.key() > page; });
    // The page itself goes here too: dropFrom(2) leaves the starts of pages 0 to 2, but the ticks
    // of pages 0 and 1.
    mUnwrittenTicks.removeIf([page](const auto &ticks) { return ticks.key() >= page; });
}

void SearchPageTrail::pageWritten(int page, const QVariantList &hits, bool written)
{
    if (written) {
        mUnwrittenTicks.remove(page);
        return;
    }
    QSet<QString> ticked;
    for (const QVariant &value : hits) {
        const QVariantMap hit = value.toMap();
        if (hit.value(kChecked).toBool())
            ticked.insert(hit.value(kFileName).toString());
    }
    // An empty set is kept as well: it unticks hits that an older file still shows ticked.
    mUnwrittenTicks.insert(page, std::move(ticked));
}

bool SearchPageTrail::applyTicks(int page, QVariantList &hits) const
{
    const auto kept = mUnwrittenTicks.constFind(page);
    if (kept == mUnwrittenTicks.cend())
        return false;
    for (QVariant &value : hits) {
        QVariantMap hit = value.toMap();
        const bool ticked = kept->contains(hit.value(kFileName).toString());
        if (hit.value(kChecked).toBool() == ticked)
            continue;
        hit.insert(kChecked, ticked);
        value = hit;
    }
    return true;
}
