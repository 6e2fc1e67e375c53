#pragma once
#include <memory>

class KVSizeCalculator;

// Receives the results of one background backup-set size calculator (one for
// the online and one for the local backup set). So far it only holds its
// calculator; the results are handled with the size calculation.
class TRSizeCalculationDelegate
{
public:
    explicit TRSizeCalculationDelegate(std::shared_ptr<KVSizeCalculator> calculator)
        : mCalculator(std::move(calculator))
    {
    }

    std::shared_ptr<KVSizeCalculator> calculator() const { return mCalculator; }

private:
    std::shared_ptr<KVSizeCalculator> mCalculator;
};
