#pragma once

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string_view>
#include <vector>

#include "elements/element_table.h"

namespace elemsift::select {

// Finds a set by its name line, compared whole, line end included, ASCII letters matching
// regardless of case. Built once from a sorted table, it answers each lookup in constant time
// with the first set in table order, as a search from position 0 would.
class name_index {
 public:
  explicit name_index(const elements::element_table& table);

  // Returns the position of the first set whose name line equals `request`, or count() of the
  // table when there is none.
  std::size_t find(std::string_view request) const;

 private:
  static constexpr std::uint32_t empty_slot = UINT32_MAX;

  const elements::element_table& table_;
  std::vector<std::uint32_t> slots_;
  std::size_t mask_ = 0;
};

// Writes to `keps`, for each request line of `names` in turn, the first set whose name line
// equals it, and reports each request on `out` as found or not found. Lines that do not begin
// with an ASCII letter or digit are no requests and are passed over. Returns the number of sets
// written.
std::size_t extract_requested(std::string_view names, const elements::element_table& table,
                              std::ostream& keps, std::ostream& out);

}  // namespace elemsift::select
