#include "select/extract.h"

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "elements/ascii.h"
#include "elements/line_reader.h"
#include "elements/messages.h"
#include "elements/parallel.h"
#include "elements/set_writer.h"
#include "elements/text_file.h"
#include "select/name_index.h"

namespace elemsift::select {
namespace {

namespace messages = elements::messages;

// The requests of a names file are answered a chunk of this many bytes at a time. Each chunk
// holds its requests, answers and log until it is written, so a small one keeps the peak small
// (100,000 requests, one CPU: 23,256 KiB with 64 KiB, 23,056 with 16 KiB, medians of 5), and
// costs nothing measurable (a million: 398.7 against 399.6 ms on one CPU, 126.1 against 124.1
// on 15, medians of 21).
constexpr std::size_t names_chunk = 16 << 10;
// Most chunks done out of turn whose logs wait to be written.
constexpr std::size_t chunks_ahead = 48;

}  // namespace

std::optional<std::size_t> extract_requested(std::string_view names,
                                             const elements::element_table& table,
                                             std::ostream& keps, std::ostream& out) {
  return extract_requested(names, table, nullptr, keps, out);
}

namespace {

// The sets a names file asks for, in its order, as its requests are answered. The names file is
// cut into chunks at line ends (no line read straddles one); each chunk's requests are looked up
// and reported into a log of its own, on the threads that ask for more sets. As soon as a chunk
// and all before it are done, their logs are written and their found sets listed, in names file
// order, so that only the logs of chunks done out of turn are held, and the sets listed can be
// gathered and written while later chunks are answered.
class requested_sets final : public elements::set_order {
 public:
  requested_sets(std::string_view names, const elements::element_table& table,
                 std::unique_ptr<const name_index> index, std::ostream& out)
      : names_(names), table_(table), index_(std::move(index)), out_(out) {
    for (std::size_t begin = 0; begin < names.size();) {
      std::size_t end = names.find('\n', std::min(names.size(), begin + names_chunk));
      end = end == std::string_view::npos ? names.size() : end + 1;
      chunks_.push_back({begin, end, {}, {}});
      begin = end;
    }
    // Room for a set per request, each at least a letter and a line end, or a last letter:
    // asked for, not touched. Never grown, so that the positions listed stay where they are
    // while the writer reads them.
    capacity_ = names.size() / 2 + 1;
    to_write_ = std::make_unique_for_overwrite<std::uint32_t[]>(capacity_);
    if (chunks_.empty()) index_.reset();
  }

  // The chunks the requests fall into: one thread per chunk at most.
  std::size_t chunk_count() const { return chunks_.size(); }
  // The number of sets listed to write.
  std::size_t listed() const { return listed_; }

  known_part known() override {
    const std::lock_guard<std::mutex> lock(lock_);
    return {listed_, failed_ || next_to_write_ == chunks_.size()};
  }
  std::size_t position(std::size_t i) const override { return to_write_[i]; }

  bool find_more() override {
    std::size_t k = 0;
    {
      // A chunk is only begun while fewer than chunks_ahead chunks before it wait to be
      // written, so that a thread held up on one chunk cannot leave the logs of all the others
      // to pile up.
      std::unique_lock<std::mutex> lock(lock_);
      if (failed_ || next_chunk_ == chunks_.size()) return false;
      k = next_chunk_++;
      turn_.wait(lock, [&] { return failed_ || k < next_to_write_ + chunks_ahead; });
      if (failed_) return false;
    }
    try {
      answer(chunks_[k]);
    } catch (...) {
      const std::lock_guard<std::mutex> lock(lock_);
      failed_ = true;  // no chunk waits for this one's turn, nor a writer for its sets
      turn_.notify_all();
      throw;
    }
    // Declared before the lock, so that an index given back below is freed once it is let go.
    std::unique_ptr<const name_index> answered;
    const std::lock_guard<std::mutex> lock(lock_);
    chunks_[k].done = true;
    const std::size_t written_before = next_to_write_;
    for (; next_to_write_ < chunks_.size() && chunks_[next_to_write_].done; ++next_to_write_) {
      if (elements::mapped_text_lost()) {
        // A mapped file that lost pages reads as zeros since: nothing answered from then on is
        // reported, nor its sets listed, and the run ends as for a file that cannot be read.
        failed_ = true;
        turn_.notify_all();
        return false;
      }
      chunk& in_turn = chunks_[next_to_write_];
      out_ << in_turn.log;
      if (in_turn.matches.size() > capacity_ - listed_) {  // not met: see the constructor
        failed_ = true;
        turn_.notify_all();
        throw std::length_error("more sets found than requests");
      }
      std::copy(in_turn.matches.begin(), in_turn.matches.end(), to_write_.get() + listed_);
      listed_ += in_turn.matches.size();
      std::string().swap(in_turn.log);
      std::vector<std::uint32_t>().swap(in_turn.matches);
    }
    // Once every request is answered, the index's memory is given back, before the last sets
    // are gathered.
    if (next_to_write_ == chunks_.size()) answered = std::move(index_);
    if (next_to_write_ != written_before) turn_.notify_all();
    return true;
  }

  void wait_beyond(std::size_t count) override {
    std::unique_lock<std::mutex> lock(lock_);
    turn_.wait(lock, [&] {
      return failed_ || next_to_write_ == chunks_.size() || listed_ > count;
    });
  }

 private:
  struct chunk {
    std::size_t begin, end;
    std::string log;
    std::vector<std::uint32_t> matches;
    bool done = false;
  };

  // Looks up the requests of chunk `c` and reports each into its log.
  void answer(chunk& c) const {
    std::vector<std::string_view> requests;
    // A last line without line end is read as though it had one, as many editors save it.
    std::string last_ended;
    elements::line_reader reader(names_.substr(c.begin, c.end - c.begin));
    while (auto line = reader.next()) {
      if (line->back() != '\n' && line->size() < elements::read_unit) {
        line = last_ended.append(*line).append("\n");
      }
      if (elements::is_ascii_alnum(line->front())) requests.push_back(*line);
    }
    std::vector<std::uint32_t> answers(requests.size());
    index_->find_all(requests.data(), requests.size(), answers.data());
    // The log is asked for whole: grown by doubling, it took a new block, and fresh pages, a few
    // times a chunk (one CPU, a million requests: the lookups 101.1 -> 96.2 ms).
    const std::size_t missing = table_.count();
    std::size_t log_size = 0, found = 0;
    for (std::size_t i = 0; i < requests.size(); ++i) {
      log_size += requests[i].size();
      found += answers[i] != missing ? 1 : 0;
    }
    c.log.reserve(log_size + found * (messages::found.before.size() + messages::found.after.size()) +
                  (requests.size() - found) *
                      (messages::not_found.before.size() + messages::not_found.after.size()));
    c.matches.reserve(found);
    for (std::size_t i = 0; i < requests.size(); ++i) {
      if (answers[i] == missing) {
        c.log.append(messages::not_found.before)
            .append(requests[i])
            .append(messages::not_found.after);
      } else {
        c.log.append(messages::found.before).append(requests[i]).append(messages::found.after);
        c.matches.push_back(answers[i]);
      }
    }
  }

  std::string_view names_;
  const elements::element_table& table_;
  std::unique_ptr<const name_index> index_;
  std::ostream& out_;
  std::vector<chunk> chunks_;
  std::mutex lock_;
  // Told when a chunk's turn may have come, and when more sets are listed or none will be.
  std::condition_variable turn_;
  std::size_t next_chunk_ = 0;     // chunks handed out
  std::size_t next_to_write_ = 0;  // chunks whose logs are written and sets listed
  bool failed_ = false;
  std::unique_ptr<std::uint32_t[]> to_write_;
  std::size_t capacity_ = 0;
  std::size_t listed_ = 0;
};

}  // namespace

std::optional<std::size_t> extract_requested(std::string_view names,
                                             const elements::element_table& table,
                                             std::unique_ptr<const name_index> index,
                                             std::ostream& keps, std::ostream& out) {
  if (!index) index = std::make_unique<const name_index>(table);
  out << messages::extracting;
  requested_sets requested(names, table, std::move(index), out);
  // Where the process may use more than one CPU, the found sets are gathered and written while
  // later requests are looked up, on the same threads. On one, every request is answered first,
  // and the index given back before the sets are gathered.
  const unsigned threads = elements::step_threads(requested.chunk_count(), 1);
  if (threads == 1) {
    while (requested.find_more()) {
    }
  }
  if (!elements::write_sets(table, requested, keps, threads)) return std::nullopt;
  return requested.listed();
}

}  // namespace elemsift::select
