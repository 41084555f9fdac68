#include "select/extract.h"

#include <algorithm>
#include <array>
#include <bit>

#include "elements/ascii.h"
#include "elements/text_reader.h"

namespace elemsift::select {
namespace {

using elements::fold_ascii;

// Both the sorted table and a long names file are read in an order unrelated to where their
// names stand in memory, so the index and the extraction look a few entries ahead and ask for
// their memory early.
constexpr std::size_t look_ahead = 16;

void prefetch_address(const void* p) {
#if defined(__GNUC__) || defined(__clang__)
  __builtin_prefetch(p);
#else
  (void)p;
#endif
}

}  // namespace

// FNV-1a over the case-folded bytes, so that names equal but for case hash alike. Its low
// bits, which pick the slot, hardly differ between names that differ only near their end
// ("SAT 10", "SAT 11"), so the high bits are folded into them.
std::uint64_t name_index::hash(std::string_view name) {
  std::uint64_t h = 14695981039346656037ull;
  for (const char c : name) {
    h ^= static_cast<unsigned char>(fold_ascii(c));
    h *= 1099511628211ull;
  }
  h ^= h >> 32;
  h *= 0x9e3779b97f4a7c15ull;
  return h ^ (h >> 29);
}

name_index::name_index(const elements::element_table& table) : table_(table) {
  const std::size_t count = table.count();
  const std::size_t size = std::bit_ceil(std::max<std::size_t>(2 * count, 16));
  slots_.assign(size, slot{});
  mask_ = size - 1;

  std::vector<std::uint64_t> hashes(count);
  for (std::size_t i = 0; i < count; ++i) {
    table.prefetch(i + look_ahead);
    hashes[i] = hash(table.name_line(i));
  }
  for (std::size_t i = 0; i < count; ++i) {
    if (i + look_ahead < count) prefetch(hashes[i + look_ahead]);
    const std::uint32_t tag = tag_of(hashes[i]);
    for (std::size_t s = home(hashes[i]);; s = (s + 1) & mask_) {
      if (slots_[s].position == slot::empty) {
        slots_[s] = {tag, static_cast<std::uint32_t>(i)};
        break;
      }
      // The table is sorted, so the set already here comes first: it keeps the slot.
      if (slots_[s].tag == tag && elements::equal_ignoring_ascii_case(
                                      table.name_line(slots_[s].position), table.name_line(i))) {
        break;
      }
    }
  }
}

void name_index::prefetch(std::uint64_t h) const { prefetch_address(&slots_[home(h)]); }

void name_index::prefetch_candidate(std::uint64_t h) const {
  const slot& first = slots_[home(h)];
  if (first.position != slot::empty && first.tag == tag_of(h)) table_.prefetch(first.position);
}

std::size_t name_index::find(std::string_view request, std::uint64_t h) const {
  const std::uint32_t tag = tag_of(h);
  for (std::size_t s = home(h); slots_[s].position != slot::empty; s = (s + 1) & mask_) {
    if (slots_[s].tag == tag &&
        elements::equal_ignoring_ascii_case(table_.name_line(slots_[s].position), request)) {
      return slots_[s].position;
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

  // Requests are taken in batches: all hashed and their slots asked for, then the name lines
  // the slots point to, then answered in order.
  struct request {
    std::string_view line;
    std::uint64_t hash;
  };
  std::array<request, look_ahead> batch;
  for (;;) {
    std::size_t size = 0;
    while (size < batch.size()) {
      const auto line = reader.next();
      if (!line) break;
      if (!elements::is_ascii_alnum(line->front())) continue;
      batch[size] = {*line, name_index::hash(*line)};
      index.prefetch(batch[size].hash);
      ++size;
    }
    if (size == 0) break;
    for (std::size_t i = 0; i < size; ++i) index.prefetch_candidate(batch[i].hash);
    for (std::size_t i = 0; i < size; ++i) {
      const std::size_t found = index.find(batch[i].line, batch[i].hash);
      if (found == table.count()) {
        out << "Not found: " << batch[i].line << '\a';
        continue;
      }
      keps << table.whole_set(found);
      out << "Found " << batch[i].line;
      ++matched;
    }
  }
  return matched;
}

}  // namespace elemsift::select
