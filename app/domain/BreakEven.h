#pragma once

#include <cstdint>
#include <optional>

#include "Records.h"

namespace korvela::domain {

struct BreakEven {
    std::optional<std::int64_t> unitsNeeded;  // none when no recovery is possible
    std::int64_t soldUnits = 0;
    std::optional<std::int64_t> remainingUnits;
    double progressPct = 0;
    bool reached = false;
};

// Pieces needed to recover the initial cost at the realised profit per piece.
BreakEven breakEven(Yen initialCost, Yen profitPerUnit, std::int64_t soldUnits);

}  // namespace korvela::domain
