#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "elements/element_table.h"

namespace elemsift::select {

// What a name's hash is made from beside the name. A run picks its own at random, so that names
// chosen to pile up in one slot of an index under some key (a file made to slow its reader
// down) do not under the key of the run that reads them.
struct name_hash_key {
  std::uint64_t start = 0;  // the hash before the first word
  std::uint64_t words = 0;  // masks each word of the name
  std::uint64_t end = 0;    // masks the hash before the length goes in

  // A key from the system's source of randomness, or from the clock where it has none.
  static name_hash_key random();
  // The key that `seed` stands for, the same each time.
  static name_hash_key from_seed(std::uint64_t seed);
};

// The hash of `name` under `key`, ASCII letters counting regardless of case.
std::uint64_t name_hash(std::string_view name, const name_hash_key& key);

// Finds a set by its name line, compared whole, line end included, ASCII letters matching
// regardless of case. Built once from a table, sorted or not, it answers each lookup in constant
// time with the set that comes first in sorted order, as a search of the sorted table from
// position 0 would.
class name_index {
 public:
  // Builds the index on up to `threads` threads (0: as many as the table's size is worth),
  // hashing the names under `key`.
  explicit name_index(const elements::element_table& table, unsigned threads = 0,
                      name_hash_key key = name_hash_key::random());

  // Returns the position of the set that comes first in sorted order among those whose name line
  // equals `request`, or count() of the table when there is none.
  std::size_t find(std::string_view request) const;

  // Looks up every request of `requests`, writing each answer to the same place of `answers`.
  // Lookups are batched so that the memory they need is asked for early.
  void find_all(const std::string_view* requests, std::size_t count, std::uint32_t* answers) const;

 private:
  // Open addressing; a slot keeps a set's position in its low bits and part of the hash in the
  // bits the position leaves, so that most probes that miss never read the name from the input,
  // and four bytes a slot keep more of the index in the caches. The index is split into shards by
  // the top bits of the hash, so that each shard can be filled by a thread of its own. Slots are
  // left uncleared when allocated: the threads that fill them clear them first (a million sets:
  // 9 ms on one thread saved).
  using slot = std::uint32_t;
  // A slot that holds no set: its position bits all ones, a position no set of the table has.
  bool is_empty(slot s) const { return (s & position_mask_) == position_mask_; }
  std::uint32_t position(slot s) const { return s & position_mask_; }
  struct shard {
    std::span<slot> slots;
    // The slot after `at`, round to the first.
    std::size_t after(std::size_t at) const { return at + 1 == slots.size() ? 0 : at + 1; }
  };

  static std::size_t shard_number(std::uint64_t h) { return h >> (64 - shard_bits); }
  const shard& shard_of(std::uint64_t h) const { return shards_[shard_number(h)]; }
  // The slot a hash starts from: its low 32 bits scaled to the shard's size, which need not be a
  // power of two.
  static std::size_t home(const shard& s, std::uint64_t h) {
    return static_cast<std::size_t>(((h & 0xffffffffu) * s.slots.size()) >> 32);
  }
  // The bits of a slot beside its position that hash `h` gives it: none at all for a table of
  // 2^32 - 1 sets, whose positions take every bit.
  std::uint32_t tag_of(std::uint64_t h) const {
    return static_cast<std::uint32_t>((h >> 32) << position_bits_);
  }
  bool tag_agrees(slot s, std::uint32_t tag) const { return (s & ~position_mask_) == tag; }
  const slot& first_slot(std::uint64_t h) const;
  // The set of the first slot on the probe path of hash `h` whose tag agrees, or no_set:
  // the set that a name of that hash most likely equals.
  std::uint32_t likely_set(std::uint64_t h) const;
  static constexpr std::uint32_t no_set = UINT32_MAX;
  std::size_t find(std::string_view request, std::uint64_t h) const;

  static constexpr unsigned shard_bits = 3;
  // The owner byte of a set that the index passes over.
  static constexpr std::uint8_t passed_over = 0xff;

  const elements::element_table& table_;
  name_hash_key key_;
  // As many bits as the table's largest position needs, and then one more position: the empty
  // slot's.
  unsigned position_bits_;
  std::uint32_t position_mask_;
  // The slots of every shard in one block, given back whole when the index goes.
  std::unique_ptr<slot[]> slot_storage_;
  std::vector<shard> shards_;
};

}  // namespace elemsift::select
