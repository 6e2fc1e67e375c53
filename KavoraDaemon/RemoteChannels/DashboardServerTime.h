#pragma once
#include "CommonSources/Utility/urlEncode.h"

#include <QString>

#include <array>
#include <optional>

// The dashboard's server-time token, which every dashboard request carries
// as "st": the seconds since 1970 in decimal followed by "000000", each
// group of four characters rearranged. The rearrangement is a setting
// shared with the dashboard: a text of the digits 0 to 3 that names, for
// each output position, the input position it takes; it must be its own
// reverse. (The text transform of contents is urlEncode's.)
class DashboardServerTime
{
public:
    DashboardServerTime() = delete;
    using Permutation = urlEncode::ServerTimeOrder;

    static constexpr Permutation kDefaultTimePermutation = urlEncode::kServerTimeOrder;

    // Nothing when the text is not a rearrangement that is its own reverse.
    static std::optional<Permutation> timePermutationFrom(const QString &text);
    // Set before any dashboard work starts.
    static void setTimePermutation(const Permutation &permutation);

    // urlEncode's server-time form in the dashboard's order.
    static QString encryptServerTime(qint64 seconds);
    // The decimal seconds; empty for a text that is not a token.
    static QString decrtyptServerTime(const QString &token);
    // The seconds of a token; 0 when it is not one.
    static qint64 serverSeconds(const QString &token);
};
