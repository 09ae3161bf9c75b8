/*
 * Works out how many pieces must sell to recover an initial cost, and how far sales have come.
 */
#include "BreakEven.h"

#include <algorithm>

#include "Numbers.h"

namespace korvela::domain {

BreakEven breakEven(Yen initialCost, Yen profitPerUnit, std::int64_t soldUnits) {
    BreakEven b;
    b.soldUnits = soldUnits;
    // Without a profit per piece, both optional counts stay empty.
    if (profitPerUnit <= 0) return b;
    // Ceiling of a whole-number quotient without going through floating point.
    const std::int64_t needed = initialCost <= 0
                                    ? initialCost / profitPerUnit
                                    : (initialCost + profitPerUnit - 1) / profitPerUnit;
    // Cost 1000 at 300 per piece gives (1000 + 299) / 300 = 4; with 3 sold, 1 remains.
    b.unitsNeeded = needed;
    b.remainingUnits = std::max<std::int64_t>(0, needed - soldUnits);
    b.progressPct =
        std::min(100.0, percentOf(static_cast<double>(soldUnits), static_cast<double>(needed)));
    b.reached = soldUnits >= needed;
    return b;
}

}  // namespace korvela::domain
