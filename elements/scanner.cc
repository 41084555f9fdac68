#include "elements/scanner.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "elements/line_reader.h"
#include "elements/messages.h"
#include "elements/parallel.h"
#include "elements/two_line.h"

// How the scan works.
//
// Line reads never straddle a line end and split a longer line every read_unit bytes from its
// start, so the reads form one fixed partition of the input, and every window of the scan starts
// on a read of it. A window can only hold a set when its second read, line 1, has its first "U"
// in column 8; and whether it does depends on line 1 and line 2 alone, not on where the scan has
// got to. So the scan has two steps:
//
// 1. Find every read that may be a line 1, and judge it with the read after it as line 2. The
//    input is cut into chunks at line ends, and the chunks are searched in parallel. The search
//    jumps from one "U" byte to the next, so text without sets (blank lines, long lines, binary
//    junk) costs little more than a memchr over it.
// 2. Walk those candidates in input order, as the window would meet them: a candidate whose name
//    line starts where the window has got to or later is met (the windows before it fail and
//    move on one read each); a valid set or a checksum failure moves the window past its line 2;
//    a candidate whose name line the window has already passed is never met.
namespace elemsift::elements {
namespace {

constexpr std::size_t none = std::string_view::npos;
constexpr std::size_t classification_offset = 7;  // column 8
// Two distinct candidates have distinct line 1 reads, each of at least 69 bytes when it matters.
constexpr std::size_t shortest_line1 = 69;
constexpr std::size_t default_chunk_bytes = 4 << 20;
constexpr std::size_t log_group_bytes = 4 << 20;

// True when a read starting at `start` has its first "U" in column 8.
bool may_be_line1(std::string_view text, std::size_t start) {
  if (start + classification_offset >= text.size()) return false;
  if (text[start + classification_offset] != 'U') return false;
  for (std::size_t i = start; i < start + classification_offset; ++i) {
    if (text[i] == '\n' || text[i] == 'U') return false;
  }
  return true;
}

// Finds, front to back from a line start, the reads whose first "U" is in column 8 and that
// start before a limit. Neither search goes further than the limit allows, so that each chunk's
// search costs its own length, however many "U" bytes it holds.
class line1_finder {
 public:
  line1_finder(std::string_view text, std::size_t line_start, std::size_t limit)
      : text_(text),
        limit_(std::min(limit, text.size())),
        line_start_(line_start),
        line_end_(line_end_from(line_start)) {}

  // Returns the start of the first such read at `from` or later, or none. Calls must come with
  // increasing `from`.
  std::size_t next(std::size_t from) {
    const char* const data = text_.data();
    const std::size_t end = std::min(text_.size(), limit_ + classification_offset);
    std::size_t u = from + classification_offset;
    while (u < end) {
      const void* hit = std::memchr(data + u, 'U', end - u);
      if (hit == nullptr) return none;
      u = static_cast<std::size_t>(static_cast<const char*>(hit) - data);
      const std::size_t start = u - classification_offset;
      if (may_be_line1(text_, start) && (start - line_start_of(start)) % read_unit == 0) {
        return start;
      }
      // The "U" at u lies in columns 1 to 7 of every read that starts from u - 6 to u, so the
      // next read that may have its first "U" in column 8 has that column past u + 7.
      u += classification_offset + 1;
    }
    return none;
  }

  // Returns the start of the read that ends where the read at `start` begins. `start` must be
  // the last value returned by next(), and not 0.
  std::size_t read_before(std::size_t start) {
    if (start > line_start_) return start - read_unit;
    // The read before is the last read of the previous line.
    if (previous_line_start_ == none) {
      const std::size_t nl = line_start_ >= 2 ? text_.rfind('\n', line_start_ - 2) : none;
      previous_line_start_ = nl == none ? 0 : nl + 1;
    }
    const std::size_t length = line_start_ - previous_line_start_;
    return previous_line_start_ + (length - 1) / read_unit * read_unit;
  }

 private:
  // Returns the first line end at `from` or later and before the limit, or none.
  std::size_t line_end_from(std::size_t from) const {
    const void* nl = std::memchr(text_.data() + from, '\n', limit_ - from);
    return nl ? static_cast<std::size_t>(static_cast<const char*>(nl) - text_.data()) : none;
  }

  // Returns the start of the line holding `pos`, which comes before the limit; the line ends
  // are looked for once each, as `pos` moves forward.
  std::size_t line_start_of(std::size_t pos) {
    while (line_end_ != none && line_end_ < pos) {
      previous_line_start_ = line_start_;
      line_start_ = line_end_ + 1;
      line_end_ = line_end_from(line_start_);
    }
    return line_start_;
  }

  std::string_view text_;
  std::size_t limit_;
  std::size_t line_start_;
  std::size_t line_end_;                    // of the line starting at line_start_
  std::size_t previous_line_start_ = none;  // found when first needed
};

// The candidates of one chunk: valid sets go straight into the table's storage, in a region of
// their own; checksum failures are kept apart.
struct chunk_candidates {
  element_set* valid = nullptr;
  std::size_t valid_count = 0;
  std::vector<element_set> failed;
  // Once walked: where its accepted sets stand in the table, how many there are, and how long
  // its part of the console log is.
  std::size_t first_accepted = 0;
  std::size_t accepted = 0;
  std::size_t log_size = 0;
};

std::size_t line2_end(const element_set& s) {
  return s.offset + s.name_size + s.line1_size + s.line2_size;
}

// Calls `visit(set, valid)` for the sets of [valid, valid_end) and [failed, failed_end), both in
// input order, merged into one input order.
template <typename failed_iterator, typename visitor>
void in_input_order(const element_set* valid, const element_set* valid_end, failed_iterator failed,
                    failed_iterator failed_end, const visitor& visit) {
  while (valid != valid_end || failed != failed_end) {
    if (failed == failed_end || (valid != valid_end && valid->offset < failed->offset)) {
      visit(*valid++, true);
    } else {
      visit(*failed++, false);
    }
  }
}

// Judges every read in [begin, end) that may be a line 1. `begin` is a line start.
void find_candidates(std::string_view text, std::size_t begin, std::size_t end,
                     chunk_candidates& found) {
  line1_finder finder(text, begin, end);
  for (std::size_t from = std::max<std::size_t>(begin, 1);;) {
    const std::size_t line1_start = finder.next(from);
    if (line1_start == none) return;
    const std::size_t line1_end = read_end(text, line1_start);
    if (line1_end == text.size()) return;  // no line 2: the input ends here
    const std::size_t line2_end = read_end(text, line1_end);
    from = line1_start + 1;
    const set_verdict verdict = judge_set(text.substr(line1_start, line1_end - line1_start),
                                          text.substr(line1_end, line2_end - line1_end));
    if (verdict == set_verdict::not_a_set) continue;
    const std::size_t name_start = finder.read_before(line1_start);
    const element_set set = element_set::from_input(text, name_start, line1_start - name_start,
                                                    line1_end - line1_start, line2_end - line1_end);
    if (verdict == set_verdict::valid) {
      found.valid[found.valid_count++] = set;
    } else {
      found.failed.push_back(set);
    }
  }
}

// Cuts `text` into chunks of about `chunk_bytes` that begin at line starts; returns their starts
// and, last, the end of the text.
std::vector<std::size_t> chunk_bounds(std::string_view text, std::size_t chunk_bytes) {
  std::vector<std::size_t> bounds{0};
  while (bounds.back() + chunk_bytes < text.size()) {
    const std::size_t nl = text.find('\n', bounds.back() + chunk_bytes);
    if (nl == none || nl + 1 >= text.size()) break;
    bounds.push_back(nl + 1);
  }
  bounds.push_back(text.size());
  return bounds;
}

}  // namespace

element_table scan_input(text_buffer input, std::ostream& out, const scan_options& options) {
  const std::string_view text = input.view();
  const std::vector<std::size_t> bounds =
      chunk_bounds(text, options.chunk_bytes ? options.chunk_bytes : default_chunk_bytes);
  const std::size_t chunks = bounds.size() - 1;
  const unsigned threads = options.threads ? options.threads : default_threads();

  // Room for the most valid candidates each chunk could hold.
  std::vector<chunk_candidates> found(chunks);
  std::size_t room = 0;
  for (std::size_t i = 0; i < chunks; ++i) room += (bounds[i + 1] - bounds[i]) / shortest_line1 + 1;
  element_storage sets = allocate_element_storage(room);
  for (std::size_t i = 0, region = 0; i < chunks; ++i) {
    found[i].valid = sets.get() + region;
    region += (bounds[i + 1] - bounds[i]) / shortest_line1 + 1;
  }
  run_parallel(chunks, threads,
               [&](std::size_t i) { find_candidates(text, bounds[i], bounds[i + 1], found[i]); });

  // Walk the candidates as the window meets them, moving the sets it accepts to the front of
  // the storage and keeping only the checksum failures it meets.
  std::size_t count = 0;
  std::size_t window = 0;
  for (chunk_candidates& chunk : found) {
    auto kept_failure = chunk.failed.begin();
    chunk.first_accepted = count;
    in_input_order(chunk.valid, chunk.valid + chunk.valid_count, chunk.failed.begin(),
                   chunk.failed.end(), [&](const element_set& next, bool valid) {
                     if (next.offset < window) return;  // the window is already past it
                     window = line2_end(next);
                     if (valid) {
                       sets[count++] = next;
                       chunk.log_size += next.name_size;
                     } else {
                       *kept_failure++ = next;
                       chunk.log_size += messages::checksum_error.before.size() + next.name_size +
                                         messages::checksum_error.after.size();
                     }
                   });
    chunk.failed.erase(kept_failure, chunk.failed.end());
    chunk.accepted = count - chunk.first_accepted;
  }

  // The console log, in input order: the name line of each set and a report of each checksum
  // failure. It is put together a group of chunks at a time, each chunk's part in its place on a
  // thread of its own, and written before the next group, so that its memory stays small.
  std::vector<char> log;
  for (std::size_t first = 0; first < chunks;) {
    std::size_t last = first, size = 0;
    std::vector<std::size_t> at{0};
    while (last < chunks && (last == first || size + found[last].log_size <= log_group_bytes)) {
      size += found[last++].log_size;
      at.push_back(size);
    }
    log.resize(size);
    run_parallel(last - first, threads, [&](std::size_t k) {
      const chunk_candidates& chunk = found[first + k];
      char* put_at = log.data() + at[k];
      const auto put = [&put_at](std::string_view piece) {
        std::memcpy(put_at, piece.data(), piece.size());
        put_at += piece.size();
      };
      const element_set* const accepted = sets.get() + chunk.first_accepted;
      in_input_order(accepted, accepted + chunk.accepted, chunk.failed.begin(), chunk.failed.end(),
                     [&](const element_set& next, bool valid) {
                       if (!valid) put(messages::checksum_error.before);
                       put(text.substr(next.offset, next.name_size));
                       if (!valid) put(messages::checksum_error.after);
                     });
    });
    if (size > 0) out.write(log.data(), static_cast<std::streamsize>(size));
    for (std::size_t k = first; k < last; ++k) std::vector<element_set>().swap(found[k].failed);
    first = last;
  }
  return element_table(std::move(input), std::move(sets), count);
}

}  // namespace elemsift::elements
