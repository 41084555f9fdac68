#include "select/extract.h"

#include <algorithm>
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

constexpr std::size_t names_chunk = 256 << 10;

}  // namespace

std::optional<std::size_t> extract_requested(std::string_view names, const elements::element_table& table,
                              std::ostream& keps, std::ostream& out) {
  out << messages::extracting;
  const name_index index(table);

  // A last line without line end is read as though it had one, as many editors save it.
  std::string ended;
  if (!names.empty() && names.back() != '\n') {
    ended.reserve(names.size() + 1);
    ended.append(names).push_back('\n');
    names = ended;
  }

  // The names file is cut into chunks at line ends (no line read straddles one); each chunk's
  // requests are looked up and reported into a log of its own, on several threads; then the logs
  // are written and the found sets gathered in names file order.
  struct chunk {
    std::size_t begin, end;
    std::string log;
    std::vector<std::uint32_t> matches;
  };
  std::vector<chunk> chunks;
  for (std::size_t begin = 0; begin < names.size();) {
    std::size_t end = names.find('\n', std::min(names.size(), begin + names_chunk));
    end = end == std::string_view::npos ? names.size() : end + 1;
    chunks.push_back({begin, end, {}, {}});
    begin = end;
  }
  elements::run_parallel(
      chunks.size(), elements::step_threads(chunks.size(), 1), [&](std::size_t k) {
        chunk& c = chunks[k];
        std::vector<std::string_view> requests;
        elements::line_reader reader(names.substr(c.begin, c.end - c.begin));
        while (const auto line = reader.next()) {
          if (elements::is_ascii_alnum(line->front())) requests.push_back(*line);
        }
        std::vector<std::uint32_t> answers(requests.size());
        index.find_all(requests.data(), requests.size(), answers.data());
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
      });

  std::vector<std::uint32_t> to_write;
  for (chunk& c : chunks) {
    out << c.log;
    to_write.insert(to_write.end(), c.matches.begin(), c.matches.end());
    std::string().swap(c.log);
    std::vector<std::uint32_t>().swap(c.matches);
  }
  if (!elements::write_sets(
          table, to_write.size(), [&to_write](std::size_t i) { return to_write[i]; }, keps)) {
    return std::nullopt;
  }
  return to_write.size();
}

}  // namespace elemsift::select
