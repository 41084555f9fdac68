#include "select/extract.h"

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "elements/ascii.h"
#include "elements/line_reader.h"
#include "elements/messages.h"
#include "elements/parallel.h"
#include "elements/set_writer.h"
#include "select/name_index.h"

namespace elemsift::select {
namespace {

namespace messages = elements::messages;

constexpr std::size_t names_chunk = 64 << 10;
// Most chunks done out of turn whose logs wait to be written.
constexpr std::size_t chunks_ahead = 48;

}  // namespace

std::optional<std::size_t> extract_requested(std::string_view names,
                                             const elements::element_table& table,
                                             std::ostream& keps, std::ostream& out) {
  return extract_requested(names, table, nullptr, keps, out);
}

std::optional<std::size_t> extract_requested(std::string_view names,
                                             const elements::element_table& table,
                                             std::unique_ptr<const name_index> index,
                                             std::ostream& keps, std::ostream& out) {
  // The index is held only while requests are answered: its memory is given back before the
  // sets are gathered.
  if (!index) index = std::make_unique<const name_index>(table);
  out << messages::extracting;

  // The names file is cut into chunks at line ends (no line read straddles one); each chunk's
  // requests are looked up and reported into a log of its own, on several threads. As soon as a
  // chunk and all before it are done, their logs are written and their found sets listed, in
  // names file order, so that only the logs of chunks done out of turn are held; the found sets
  // are then gathered in that order.
  struct chunk {
    std::size_t begin, end;
    std::string log;
    std::vector<std::uint32_t> matches;
    bool done = false;
  };
  std::vector<chunk> chunks;
  for (std::size_t begin = 0; begin < names.size();) {
    std::size_t end = names.find('\n', std::min(names.size(), begin + names_chunk));
    end = end == std::string_view::npos ? names.size() : end + 1;
    chunks.push_back({begin, end, {}, {}});
    begin = end;
  }
  // Looks up the requests of chunk `c` and reports each into its log.
  const auto answer_chunk = [&](chunk& c) {
    std::vector<std::string_view> requests;
    // A last line without line end is read as though it had one, as many editors save it.
    std::string last_ended;
    elements::line_reader reader(names.substr(c.begin, c.end - c.begin));
    while (auto line = reader.next()) {
      if (line->back() != '\n' && line->size() < elements::read_unit) {
        line = last_ended.append(*line).append("\n");
      }
      if (elements::is_ascii_alnum(line->front())) requests.push_back(*line);
    }
    std::vector<std::uint32_t> answers(requests.size());
    index->find_all(requests.data(), requests.size(), answers.data());
    // The log is asked for whole: grown by doubling, it took a new block, and fresh pages, a few
    // times a chunk (one CPU, a million requests: the lookups 101.1 -> 96.2 ms).
    std::size_t log_size = 0, found = 0;
    for (std::size_t i = 0; i < requests.size(); ++i) {
      log_size += requests[i].size();
      found += answers[i] != table.count() ? 1 : 0;
    }
    c.log.reserve(log_size + found * (messages::found.before.size() + messages::found.after.size()) +
                  (requests.size() - found) *
                      (messages::not_found.before.size() + messages::not_found.after.size()));
    c.matches.reserve(found);
    for (std::size_t i = 0; i < requests.size(); ++i) {
      if (answers[i] == table.count()) {
        c.log.append(messages::not_found.before)
            .append(requests[i])
            .append(messages::not_found.after);
      } else {
        c.log.append(messages::found.before).append(requests[i]).append(messages::found.after);
        c.matches.push_back(answers[i]);
      }
    }
  };
  // Room for a set per request, each at least a letter and a line end: asked for, not touched.
  std::vector<std::uint32_t> to_write;
  to_write.reserve(names.size() / 2 + 1);
  std::mutex writing;
  std::size_t next_to_write = 0;
  // A chunk is only begun while fewer than chunks_ahead chunks before it wait to be written, so
  // that a thread held up on one chunk cannot leave the logs of all the others to pile up.
  std::condition_variable turn;
  bool failed = false;
  elements::run_parallel(
      chunks.size(), elements::step_threads(chunks.size(), 1), [&](std::size_t k) {
        {
          std::unique_lock<std::mutex> lock(writing);
          turn.wait(lock, [&] { return failed || k < next_to_write + chunks_ahead; });
          if (failed) return;
        }
        try {
          answer_chunk(chunks[k]);
        } catch (...) {
          const std::lock_guard<std::mutex> lock(writing);
          failed = true;  // no chunk waits for this one's turn
          turn.notify_all();
          throw;
        }
        const std::lock_guard<std::mutex> lock(writing);
        chunks[k].done = true;
        const std::size_t written_before = next_to_write;
        for (; next_to_write < chunks.size() && chunks[next_to_write].done; ++next_to_write) {
          chunk& in_turn = chunks[next_to_write];
          out << in_turn.log;
          to_write.insert(to_write.end(), in_turn.matches.begin(), in_turn.matches.end());
          std::string().swap(in_turn.log);
          std::vector<std::uint32_t>().swap(in_turn.matches);
        }
        if (next_to_write != written_before) turn.notify_all();
      });

  index.reset();
  std::vector<chunk>().swap(chunks);
  if (!elements::write_sets(
          table, to_write.size(), [&to_write](std::size_t i) { return to_write[i]; }, keps)) {
    return std::nullopt;
  }
  return to_write.size();
}

}  // namespace elemsift::select
