/*
 * Finds marked bytes in text through scalar, SSE2 and AVX2 routines that give the same answers.
 * The preprocessor decides which vector routines are built, and a check at run time decides
 * whether AVX2 is offered. The public functions switch on the path they are given and use the
 * scalar routine for one that was not built. The position searches leave their tails to the scalar
 * search, and the marking routines take whole blocks only, so no load passes the end of the data.
 */
#include "elements/block_marks.h"

#include <array>
#include <cstring>

#include "elements/two_line.h"

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define ELEMSIFT_SSE2 1
#endif
#if defined(ELEMSIFT_SSE2) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
// The AVX2 routines need the target attribute and CPU builtins of these compilers, which allow
// AVX2 in single functions without building the whole file for it.
#define ELEMSIFT_AVX2 1
#endif

namespace elemsift::elements {
namespace {

// The model: one byte at a time.
void mark_blocks_scalar(const char* data, std::size_t blocks, block_marks* out) {
  for (std::size_t k = 0; k < blocks; ++k) {
    block_marks marks{0, 0};
    for (std::size_t i = 0; i < block_bytes; ++i) {
      const char c = data[k * block_bytes + i];
      // Widened to 64 bits before the shift, since shifting an int by 32 or more is undefined. A
      // line end at byte 40 sets bit 40.
      marks.line_ends |= std::uint64_t{c == '\n'} << i;
      // This test must accept exactly the bytes in unclassified_marks, which the vector paths
      // compare against, or the paths would disagree.
      marks.unclassified |= std::uint64_t{is_unclassified_mark(c)} << i;
    }
    out[k] = marks;
  }
}

std::size_t find_either_scalar(const char* data, std::size_t size, char a, char b) {
  std::size_t i = 0;
  while (i < size && data[i] != a && data[i] != b) ++i;
  return i;
}

#ifdef ELEMSIFT_SSE2
// The bytes of `v` that are one of unclassified_marks, as a vector.
__m128i unclassified_bytes(__m128i v) {
  __m128i hits = _mm_setzero_si128();
  for (const char mark : unclassified_marks)
    hits = _mm_or_si128(hits, _mm_cmpeq_epi8(v, _mm_set1_epi8(mark)));
  return hits;
}

// Moves the 16 bits of one vector to its quarter of the block's word: a hit in byte 3 of part 2
// becomes bit 35.
std::uint64_t bits_of(__m128i hits, int part) {
  return std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(hits))} << (16 * part);
}

void mark_blocks_sse2(const char* data, std::size_t blocks, block_marks* out) {
  const __m128i line_end = _mm_set1_epi8('\n');
  for (std::size_t k = 0; k < blocks; ++k) {
    block_marks marks{0, 0};
    for (int part = 0; part < 4; ++part) {
      const __m128i v =
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + k * block_bytes + 16 * part));
      marks.line_ends |= bits_of(_mm_cmpeq_epi8(v, line_end), part);
      marks.unclassified |= bits_of(unclassified_bytes(v), part);
    }
    out[k] = marks;
  }
}

std::size_t find_either_sse2(const char* data, std::size_t size, char a, char b) {
  const __m128i va = _mm_set1_epi8(a), vb = _mm_set1_epi8(b);
  std::size_t i = 0;
  for (; i + 16 <= size; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
    const int hits = _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, va), _mm_cmpeq_epi8(v, vb)));
    if (hits != 0) return i + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(hits)));
  }
  // Fewer than 16 bytes are left. With no match the scalar search returns size - i, so the sum is
  // size, as the callers expect.
  return i + find_either_scalar(data + i, size - i, a, b);
}
#endif

#ifdef ELEMSIFT_AVX2
__attribute__((target("avx2"))) __m256i unclassified_bytes_avx2(__m256i v) {
  __m256i hits = _mm256_setzero_si256();
  for (const char mark : unclassified_marks) {
    hits = _mm256_or_si256(hits, _mm256_cmpeq_epi8(v, _mm256_set1_epi8(mark)));
  }
  return hits;
}

// The mask comes back as an int, negative when byte 31 is a hit. Without the cast to 32 unsigned
// bits, sign extension would fill the upper half of the word with false hits.
__attribute__((target("avx2"))) std::uint64_t bits_of_avx2(__m256i low, __m256i high) {
  return std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(low))} |
         std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(high))} << 32;
}

__attribute__((target("avx2"))) void mark_blocks_avx2(const char* data, std::size_t blocks,
                                                      block_marks* out) {
  const __m256i line_end = _mm256_set1_epi8('\n');
  for (std::size_t k = 0; k < blocks; ++k) {
    const char* const block = data + k * block_bytes;
    const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(block));
    const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(block + 32));
    out[k] = {bits_of_avx2(_mm256_cmpeq_epi8(low, line_end), _mm256_cmpeq_epi8(high, line_end)),
              bits_of_avx2(unclassified_bytes_avx2(low), unclassified_bytes_avx2(high))};
  }
}

__attribute__((target("avx2"))) __m256i either_bytes_avx2(const char* at, __m256i a, __m256i b) {
  const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
  return _mm256_or_si256(_mm256_cmpeq_epi8(v, a), _mm256_cmpeq_epi8(v, b));
}

__attribute__((target("avx2"))) std::size_t find_either_avx2(const char* data, std::size_t size,
                                                             char a, char b) {
  const __m256i va = _mm256_set1_epi8(a), vb = _mm256_set1_epi8(b);
  std::size_t i = 0;
  // Four vectors a step while nothing is found: the search runs at the speed of memory.
  for (; i + 128 <= size; i += 128) {
    const char* const at = data + i;
    const __m256i any = _mm256_or_si256(
        _mm256_or_si256(either_bytes_avx2(at, va, vb), either_bytes_avx2(at + 32, va, vb)),
        _mm256_or_si256(either_bytes_avx2(at + 64, va, vb), either_bytes_avx2(at + 96, va, vb)));
    // Leaves i where it is, so that the next loop goes through these 128 bytes again and finds
    // which vector holds the first hit.
    if (!_mm256_testz_si256(any, any)) break;
  }
  // Also takes the whole vectors left over: for 200 bytes without a match, the loop above stops at
  // 128, this one at 192, and the scalar search reads the last 8.
  for (; i + 32 <= size; i += 32) {
    const unsigned hits =
        static_cast<unsigned>(_mm256_movemask_epi8(either_bytes_avx2(data + i, va, vb)));
    // The lowest set bit is the earliest byte. The count is undefined for zero, hence the test
    // before it.
    if (hits != 0) return i + static_cast<std::size_t>(__builtin_ctz(hits));
  }
  return i + find_either_scalar(data + i, size - i, a, b);
}
#endif

// The arrays are static because the returned span only points at them, and they end with the
// fastest path because fastest_path() takes the last entry.
std::span<const simd_path> paths_of_this_cpu() {
#ifdef ELEMSIFT_AVX2
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx2")) {
    static constexpr simd_path all[] = {simd_path::scalar, simd_path::sse2, simd_path::avx2};
    return all;
  }
#endif
#ifdef ELEMSIFT_SSE2
  static constexpr simd_path vector[] = {simd_path::scalar, simd_path::sse2};
  return vector;
#else
  static constexpr simd_path scalar[] = {simd_path::scalar};
  return scalar;
#endif
}

}  // namespace

std::span<const simd_path> available_paths() {
  // The CPU is asked once. The header evaluates fastest_path() as a default argument on every call
  // that names no path, so the answer has to be cheap.
  static const std::span<const simd_path> paths = paths_of_this_cpu();
  return paths;
}

simd_path fastest_path() {
  static const simd_path fastest = available_paths().back();
  return fastest;
}

void mark_blocks(const char* data, std::size_t blocks, block_marks* out, simd_path path) {
  switch (path) {
#ifdef ELEMSIFT_AVX2
    case simd_path::avx2:
      return mark_blocks_avx2(data, blocks, out);
#endif
#ifdef ELEMSIFT_SSE2
    case simd_path::sse2:
      return mark_blocks_sse2(data, blocks, out);
#endif
    default:
      return mark_blocks_scalar(data, blocks, out);
  }
}

// Pads to a full block so that the vector paths can load all 64 bytes without reading past the
// input. The zero filling never counts as a line end. A size above block_bytes would overrun the
// array.
void mark_partial_block(const char* data, std::size_t size, block_marks& out, simd_path path) {
  std::array<char, block_bytes> block{};
  std::memcpy(block.data(), data, size);
  mark_blocks(block.data(), 1, &out, path);
}

std::size_t find_either(const char* data, std::size_t size, char a, char b, simd_path path) {
  switch (path) {
#ifdef ELEMSIFT_AVX2
    case simd_path::avx2:
      return find_either_avx2(data, size, a, b);
#endif
#ifdef ELEMSIFT_SSE2
    case simd_path::sse2:
      return find_either_sse2(data, size, a, b);
#endif
    default:
      return find_either_scalar(data, size, a, b);
  }
}

}  // namespace elemsift::elements
