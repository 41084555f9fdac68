#pragma once

#include <cstddef>
#include <functional>
#include <ostream>

#include "elements/element_table.h"

namespace elemsift::elements {

// Writes `count` whole sets of `table` to `out`, the i-th being the set at position
// `position(i)`, each exactly as read but for a line end added to any of its lines stored
// without one. After sorting, sets are read from all over the input, so blocks of them are
// gathered into buffers on up to `threads` threads (0: default_threads()), and the buffers
// written in order while the next blocks are gathered. Stops early once `out` has failed.
void write_sets(const element_table& table, std::size_t count,
                const std::function<std::size_t(std::size_t)>& position, std::ostream& out,
                unsigned threads = 0);

}  // namespace elemsift::elements
