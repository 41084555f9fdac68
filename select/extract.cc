#include "select/extract.h"

#include <algorithm>
#include <bit>

#include "elements/ascii.h"
#include "elements/text_reader.h"

namespace elemsift::select {
namespace {

using elements::fold_ascii;

// FNV-1a over the case-folded bytes, so that names equal but for case share a slot chain.
std::uint64_t folded_hash(std::string_view text) {
  std::uint64_t hash = 14695981039346656037ull;
  for (const char c : text) {
    hash ^= static_cast<unsigned char>(fold_ascii(c));
    hash *= 1099511628211ull;
  }
  return hash;
}

}  // namespace

name_index::name_index(const elements::element_table& table) : table_(table) {
  // Open addressing at a load of at most one half; positions are stored, names stay in the table.
  const std::size_t size = std::bit_ceil(std::max<std::size_t>(2 * table.count(), 16));
  slots_.assign(size, empty_slot);
  mask_ = size - 1;
  for (std::size_t i = 0; i < table.count(); ++i) {
    const std::string_view name = table.name_line(i);
    std::size_t slot = folded_hash(name) & mask_;
    for (;; slot = (slot + 1) & mask_) {
      if (slots_[slot] == empty_slot) {
        slots_[slot] = static_cast<std::uint32_t>(i);
        break;
      }
      // The table is sorted, so the set already here comes first: it keeps the slot.
      if (elements::equal_ignoring_ascii_case(table.name_line(slots_[slot]), name)) break;
    }
  }
}

std::size_t name_index::find(std::string_view request) const {
  for (std::size_t slot = folded_hash(request) & mask_; slots_[slot] != empty_slot;
       slot = (slot + 1) & mask_) {
    if (elements::equal_ignoring_ascii_case(table_.name_line(slots_[slot]), request)) {
      return slots_[slot];
    }
  }
  return table_.count();
}

std::size_t extract_requested(std::string_view names, const elements::element_table& table,
                              std::ostream& keps, std::ostream& out) {
  out << "\nExtracting requested satellites...\n";
  const name_index index(table);
  std::size_t matched = 0;
  elements::line_reader reader(names);
  while (const auto request = reader.next()) {
    if (!elements::is_ascii_alnum(request->front())) continue;
    const std::size_t found = index.find(*request);
    if (found == table.count()) {
      out << "Not found: " << *request << '\a';
      continue;
    }
    keps << table.whole_set(found);
    out << "Found " << *request;
    ++matched;
  }
  return matched;
}

}  // namespace elemsift::select
