// coords.h - PM counts rows from the bottom of a surface upward, X from the top downward. The
// layer converts here, at its edge, and nowhere else.
#pragma once

#include <cstdint>

#include "pmdef.h"

namespace pm {

// The X row of PM row `row` on a surface `height` rows high, and back (the same formula).
inline int64_t FlipRow(int64_t row, int64_t height) { return height - 1 - row; }

// The X y of the top row of a PM rectangle whose upper edge (just outside it) is yTop.
inline int64_t XTopOf(int64_t yTop, int64_t height) { return height - yTop; }

// X carries positions as 16-bit signed values and sizes as 16-bit unsigned ones.
inline bool FitsXPosition(int64_t v) { return v >= INT16_MIN && v <= INT16_MAX; }
inline bool FitsXSize(int64_t v) { return v >= 1 && v <= INT16_MAX; }

}  // namespace pm
