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

  // Returns the hash by which `name` is looked up.
  static std::uint64_t hash(std::string_view name);

  // Hints that a lookup of a name with hash `h` comes soon: asks for its slot.
  void prefetch(std::uint64_t h) const;

  // Hints the same a little later, once its slot has come: asks for the name line that the
  // lookup will most likely compare.
  void prefetch_candidate(std::uint64_t h) const;

  // Returns the position of the first set whose name line equals `request`, or count() of the
  // table when there is none. `h` must be hash(request).
  std::size_t find(std::string_view request, std::uint64_t h) const;
  std::size_t find(std::string_view request) const { return find(request, hash(request)); }

 private:
  // Open addressing; a slot keeps part of the hash, so that most probes that miss never read the
  // name from the input.
  struct slot {
    std::uint32_t tag = 0;
    std::uint32_t position = empty;
    static constexpr std::uint32_t empty = UINT32_MAX;
  };

  std::size_t home(std::uint64_t h) const { return static_cast<std::size_t>(h) & mask_; }
  static std::uint32_t tag_of(std::uint64_t h) { return static_cast<std::uint32_t>(h >> 32); }

  const elements::element_table& table_;
  std::vector<slot> slots_;
  std::size_t mask_ = 0;
};

// Writes to `keps`, for each request line of `names` in turn, the first set whose name line
// equals it, and reports each request on `out` as found or not found. Lines that do not begin
// with an ASCII letter or digit are no requests and are passed over. Returns the number of sets
// written.
std::size_t extract_requested(std::string_view names, const elements::element_table& table,
                              std::ostream& keps, std::ostream& out);

}  // namespace elemsift::select
