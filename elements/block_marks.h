#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

// The byte searches of the scan and the loaders, 64 bytes at a time: one pass over a block marks
// every line end and every unclassified mark in it, in place of a library search for each line;
// one pass finds the first of two bytes, in place of a search for each. Each search has a scalar
// path, the model that the vector paths are tested against, an SSE2 path, and an AVX2 path that
// is only taken where the CPU has it.
namespace elemsift::elements {

inline constexpr std::size_t block_bytes = 64;

// The bytes of one block that the line 1 search looks at: bit i stands for byte i.
struct block_marks {
  std::uint64_t line_ends;     // each '\n'
  std::uint64_t unclassified;  // each of unclassified_marks
};

enum class simd_path { scalar, sse2, avx2 };

// The paths this CPU can run, the scalar one first and the fastest last.
std::span<const simd_path> available_paths();

// The fastest path this CPU can run.
simd_path fastest_path();

// Marks the `blocks` blocks of 64 bytes at `data` into `out[0, blocks)`.
void mark_blocks(const char* data, std::size_t blocks, block_marks* out,
                 simd_path path = fastest_path());

// Marks the `size` bytes at `data`, fewer than a block, into `out`, as a block that the bytes
// begin and zero bytes fill.
void mark_partial_block(const char* data, std::size_t size, block_marks& out,
                        simd_path path = fastest_path());

// Returns the position of the first byte of `data[0, size)` that is `a` or `b`, or `size`.
std::size_t find_either(const char* data, std::size_t size, char a, char b,
                        simd_path path = fastest_path());

}  // namespace elemsift::elements
