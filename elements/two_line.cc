#include "elements/two_line.h"

#include <algorithm>
#include <array>
#include <cstddef>

#ifdef __SSE2__
#include <emmintrin.h>
#endif
#if defined(__SSE2__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define ELEMSIFT_CHECKSUMS_AVX2 1
#endif

#include "elements/ascii.h"

namespace elemsift::elements {
namespace {

constexpr std::size_t checksum_columns = checksum_column - 1;
constexpr std::size_t catalogue_first = 3;
constexpr std::size_t catalogue_last = 7;

// Adds the checksum values of `data[0, size)`.
unsigned column_sum(const char* data, std::size_t size) {
  unsigned sum = 0;
  for (std::size_t i = 0; i < size; ++i) {
    const unsigned char c = static_cast<unsigned char>(data[i]);
    const unsigned digit = c - unsigned{'0'};
    sum += (digit < 10 ? digit : 0u) + (c == '-' ? 1u : 0u);
  }
  return sum;
}

#ifdef __SSE2__
// Returns the checksum value of each byte of `bytes`.
__m128i counted_values(__m128i bytes) {
  const __m128i value = _mm_sub_epi8(bytes, _mm_set1_epi8('0'));
  // A byte is a digit when its value, taken unsigned, is at most 9.
  const __m128i is_digit = _mm_cmpeq_epi8(_mm_min_epu8(value, _mm_set1_epi8(9)), value);
  // A minus sign compares to all ones, -1: taking that away adds its 1.
  return _mm_sub_epi8(_mm_and_si128(value, is_digit), _mm_cmpeq_epi8(bytes, _mm_set1_epi8('-')));
}
#endif

#ifdef __SSE2__
// Returns the checksum values of the 68 columns at `data`, added up sixteen columns at a time:
// each byte of the result is the sum of at most five values of at most 9.
__m128i column_values(const char* data) {
  __m128i values = _mm_setzero_si128();
  constexpr std::size_t vector_columns = checksum_columns / 16 * 16;
  for (std::size_t i = 0; i < vector_columns; i += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
    values = _mm_add_epi8(values, counted_values(bytes));
  }
  // The columns after the last whole vector, as the end of a vector that ends with them.
  constexpr std::size_t rest = checksum_columns - vector_columns;
  static_assert(rest < 16 && checksum_columns >= 16, "the last columns fit one vector");
  static_assert(9 * (vector_columns / 16 + 1) <= 0xff, "the values of a column fit a byte");
  alignas(16) static constexpr std::array<unsigned char, 16> last_columns = [] {
    std::array<unsigned char, 16> mask{};
    for (std::size_t i = 16 - rest; i < 16; ++i) mask[i] = 0xff;
    return mask;
  }();
  const __m128i last =
      _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + checksum_columns - 16));
  const __m128i keep = _mm_load_si128(reinterpret_cast<const __m128i*>(last_columns.data()));
  return _mm_add_epi8(values, _mm_and_si128(counted_values(last), keep));
}

// The sums of the bytes of each half of `values`, in its two 64-bit halves.
__m128i half_sums(__m128i values) { return _mm_sad_epu8(values, _mm_setzero_si128()); }
#endif

// Adds the checksum values of the 68 columns at `data`.
unsigned full_line_sum(const char* data) {
#ifdef __SSE2__
  const __m128i sums = half_sums(column_values(data));
  return static_cast<unsigned>(_mm_cvtsi128_si32(sums) + _mm_extract_epi16(sums, 4));
#else
  return column_sum(data, checksum_columns);
#endif
}

// The checksum digit of each sum of 68 columns, looked up: a division by ten stood at the end of
// the longest chain of each set's check.
constexpr std::size_t most_column_sum = checksum_columns * 9;
constexpr std::array<char, most_column_sum + 1> checksum_digits = [] {
  std::array<char, most_column_sum + 1> digits{};
  for (std::size_t sum = 0; sum <= most_column_sum; ++sum) {
    digits[sum] = static_cast<char>('0' + sum % 10);
  }
  return digits;
}();

// True when lines whose 68 columns add up to `sum1` and `sum2` carry their checksum digits.
bool both_digits_right(const char* line1, const char* line2, unsigned sum1, unsigned sum2) {
  const char* const digit = checksum_digits.data();
  return (line1[checksum_column - 1] == digit[sum1]) & (line2[checksum_column - 1] == digit[sum2]);
}

#ifdef ELEMSIFT_CHECKSUMS_AVX2
__attribute__((target("avx2"))) __m256i counted_values_avx2(__m256i bytes) {
  const __m256i value = _mm256_sub_epi8(bytes, _mm256_set1_epi8('0'));
  const __m256i is_digit =
      _mm256_cmpeq_epi8(_mm256_min_epu8(value, _mm256_set1_epi8(9)), value);
  return _mm256_sub_epi8(_mm256_and_si256(value, is_digit),
                         _mm256_cmpeq_epi8(bytes, _mm256_set1_epi8('-')));
}

// The checksum values of the 68 columns at `data`, as column_values() adds them up, in three
// vectors of 32: columns 1 to 32, 33 to 64, and the last four as the end of columns 37 to 68.
__attribute__((target("avx2"))) __m256i column_values_avx2(const char* data) {
  static_assert(checksum_columns > 64 && checksum_columns <= 96, "three vectors hold the columns");
  alignas(32) static constexpr std::array<unsigned char, 32> last_columns = [] {
    std::array<unsigned char, 32> mask{};
    for (std::size_t i = 96 - checksum_columns; i < 32; ++i) mask[i] = 0xff;
    return mask;
  }();
  const __m256i* const columns = reinterpret_cast<const __m256i*>(data);
  const __m256i* const last = reinterpret_cast<const __m256i*>(data + checksum_columns - 32);
  const __m256i keep = _mm256_load_si256(reinterpret_cast<const __m256i*>(last_columns.data()));
  return _mm256_add_epi8(_mm256_add_epi8(counted_values_avx2(_mm256_loadu_si256(columns)),
                                         counted_values_avx2(_mm256_loadu_si256(columns + 1))),
                         _mm256_and_si256(counted_values_avx2(_mm256_loadu_si256(last)), keep));
}

// both_pass_full_checksums() on AVX2: each line in three vectors instead of five (with the
// digits looked up, BM_judge_set: 12.8 -> 8.7 ns).
__attribute__((target("avx2"))) bool both_pass_full_checksums_avx2(const char* line1,
                                                                   const char* line2) {
  const __m256i sums1 = _mm256_sad_epu8(column_values_avx2(line1), _mm256_setzero_si256());
  const __m256i sums2 = _mm256_sad_epu8(column_values_avx2(line2), _mm256_setzero_si256());
  // Each line's four partial sums side by side with the other's, then added up.
  const __m256i pairs =
      _mm256_add_epi64(_mm256_unpacklo_epi64(sums1, sums2), _mm256_unpackhi_epi64(sums1, sums2));
  const __m128i sums =
      _mm_add_epi64(_mm256_castsi256_si128(pairs), _mm256_extracti128_si256(pairs, 1));
  return both_digits_right(line1, line2, static_cast<unsigned>(_mm_cvtsi128_si32(sums)),
                           static_cast<unsigned>(_mm_extract_epi16(sums, 4)));
}
#endif

// True when both lines, of checksum_column bytes or more, carry their checksum digit, their
// sums added up by `path`: side by side in vectors, or column by column.
bool both_pass_full_checksums(const char* line1, const char* line2, simd_path path) {
  switch (path) {
#ifdef ELEMSIFT_CHECKSUMS_AVX2
    case simd_path::avx2:
      return both_pass_full_checksums_avx2(line1, line2);
#endif
#ifdef __SSE2__
    case simd_path::sse2: {
      const __m128i sums1 = half_sums(column_values(line1));
      const __m128i sums2 = half_sums(column_values(line2));
      const __m128i sums =
          _mm_add_epi64(_mm_unpacklo_epi64(sums1, sums2), _mm_unpackhi_epi64(sums1, sums2));
      return both_digits_right(line1, line2, static_cast<unsigned>(_mm_cvtsi128_si32(sums)),
                               static_cast<unsigned>(_mm_extract_epi16(sums, 4)));
    }
#endif
    default:
      return both_digits_right(line1, line2, column_sum(line1, checksum_columns),
                               column_sum(line2, checksum_columns));
  }
}

// The path of the sets' checksums, found once.
const simd_path checksum_path = fastest_path();

}  // namespace

int line_checksum(std::string_view line) {
  const unsigned sum = line.size() >= checksum_columns ? full_line_sum(line.data())
                                                       : column_sum(line.data(), line.size());
  return static_cast<int>(sum % 10);
}

bool passes_checksum(std::string_view line) {
  return line.size() >= checksum_column &&
         line[checksum_column - 1] == static_cast<char>('0' + line_checksum(line));
}

namespace {

// is_element_pair(), in a form judge_set() takes in: the call it saves is paid for every set the
// scan judges and every set the set writer checks again (BM_judge_set: 13.8 -> 12.2 ns).
inline bool pair_of_one_set(std::string_view line1, std::string_view line2) {
  if (line1.size() >= catalogue_last && line2.size() >= catalogue_last) {
    // Both lines hold every column of the number; most pairs match byte for byte.
    for (std::size_t column = catalogue_first; column <= catalogue_last; ++column) {
      const char a = line1[column - 1], b = line2[column - 1];
      if (a != b && fold_ascii(a) != fold_ascii(b)) return false;
    }
    return passes_classification(line1);
  }
  for (std::size_t column = catalogue_first; column <= catalogue_last; ++column) {
    const bool ended1 = line1.size() < column;
    const bool ended2 = line2.size() < column;
    if (ended1 && ended2) break;
    if (ended1 != ended2) return false;
    if (fold_ascii(line1[column - 1]) != fold_ascii(line2[column - 1])) return false;
  }
  return passes_classification(line1);
}

}  // namespace

bool is_element_pair(std::string_view line1, std::string_view line2) {
  return pair_of_one_set(line1, line2);
}

set_verdict judge_set(std::string_view line1, std::string_view line2, simd_path path) {
  if (!pair_of_one_set(line1, line2)) return set_verdict::not_a_set;
  const bool both_pass = line1.size() >= checksum_column && line2.size() >= checksum_column
                             ? both_pass_full_checksums(line1.data(), line2.data(), path)
                             : passes_checksum(line1) && passes_checksum(line2);
  return both_pass ? set_verdict::valid : set_verdict::checksum_failure;
}

set_verdict judge_set(std::string_view line1, std::string_view line2) {
  return judge_set(line1, line2, checksum_path);
}

}  // namespace elemsift::elements
