#include "app/run.h"

#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <utility>

#include "app/platform.h"
#include "elements/ascii.h"
#include "elements/element_set.h"
#include "elements/messages.h"
#include "elements/scanner.h"
#include "elements/set_writer.h"
#include "elements/text_file.h"
#include "select/extract.h"

namespace elemsift::app {
namespace {

namespace messages = elements::messages;
using elements::equal_ignoring_ascii_case;
using elements::to_upper_ascii;

constexpr std::size_t rule_length = 70;

bool names_clash(std::string_view keps, std::string_view other) {
  return equal_ignoring_ascii_case(keps, other) || same_existing_file(keps, other);
}

std::string file_failure(const messages::console_text& message, std::string_view name) {
  std::string text(message.before);
  text.append(to_upper_ascii(name)).append(message.after);
  return text;
}

// Writes `text` to standard error, after the log so far.
void report_failure(std::ostream& out, std::ostream& err, std::string_view text) {
  out.flush();
  err << text;
  err.flush();
}

void report_file_failure(std::ostream& out, std::ostream& err,
                         const messages::console_text& message, std::string_view name) {
  report_failure(out, err, file_failure(message, name));
}

// The keps file; every write and the final close are checked.
class keps_output {
 public:
  // Opens the file `name`; false when it cannot be opened.
  bool open(const std::string& name) { return attach(open_keps_file(name)); }

  std::ostream& stream() { return stream_; }
  // Leaves the file with what was written, or as it was where nothing was.
  void abandon() {
    stream_.rdbuf(nullptr);
    file_.reset();
  }
  // Flushes and closes the file; false when any write or the close failed.
  bool close() {
    stream_.flush();
    const bool written = static_cast<bool>(stream_);
    stream_.rdbuf(nullptr);
    return file_->close() && written;
  }

 private:
  // Takes `file` as the keps file; false when it could not be opened.
  bool attach(std::unique_ptr<keps_file> file) {
    file_ = std::move(file);
    if (!file_) return false;
    stream_.rdbuf(&file_->buffer());
    return true;
  }

  std::unique_ptr<keps_file> file_;
  std::ostream stream_{nullptr};
};

// Writes every set of `table` in `sorted`, the order its sort leaves them in, on as many
// threads as for sets known from the start.
std::optional<std::size_t> write_all(const elements::element_table& table,
                                     elements::set_order& sorted, std::ostream& keps) {
  if (!elements::write_sets(table, sorted, keps, elements::writer_threads(table.count()))) {
    return std::nullopt;
  }
  return table.count();
}

// Writes the usage screen to `out`.
void write_usage(std::ostream& out) {
  std::string rule;
  for (std::size_t i = 0; i < rule_length; ++i) rule += rule_character;
  out << rule << '\n'
      << messages::usage_title << "\n\n"
      << messages::usage_syntax << "\n\n"
      << messages::usage_credit << '\n'
      << rule << "\a\n";
}

int run_flow(std::span<const std::string_view> args, std::ostream& out, std::ostream& err,
             const std::function<void()>& before_write) {
  if (args.size() < 2) {
    write_usage(out);
    return exit_failure;
  }
  const std::string file_to_scan(args[0]);
  const std::string keps_file(args[1]);
  const bool has_names = args.size() >= 3;
  const std::string sat_names_file = has_names ? std::string(args[2]) : std::string();

  if (names_clash(keps_file, file_to_scan) ||
      (has_names && names_clash(keps_file, sat_names_file))) {
    out << messages::names_clash;
    return exit_failure;
  }

  // The scan finds carriage returns and Ctrl-Z itself, in its own pass over the input.
  std::optional<elements::text_buffer> input = elements::load_text_file(
      file_to_scan, file_failure(messages::cannot_open_input, file_to_scan), true);
  if (!input) {
    report_file_failure(out, err, messages::cannot_open_input, file_to_scan);
    return exit_failure;
  }
  // The text-mode rules can only shorten the text, so they are applied here only when the text
  // as loaded is too large for the records of its sets.
  if (!elements::fits_set_records(input->view().size())) input->apply_text_mode();
  if (!elements::fits_set_records(input->view().size())) {
    // Too large for the records of its sets, as for the memory it would need.
    report_failure(out, err, messages::out_of_memory);
    return exit_failure;
  }
  std::optional<elements::text_buffer> names;
  if (has_names) {
    names = elements::load_text_file(sat_names_file,
                                     file_failure(messages::cannot_open_reference, sat_names_file));
    if (!names) {
      report_file_failure(out, err, messages::cannot_open_reference, sat_names_file);
      return exit_failure;
    }
  }

  out << messages::scanning.before << file_to_scan << messages::scanning.after;
  elements::element_table table = elements::scan_input(std::move(*input), out);
  // A mapped file that lost pages during the run (cut short by another program, a disk error)
  // reads as zeros since: the run ends as for a file that cannot be read, before the keps file
  // is opened if it can, and otherwise with only the sets written before in it.
  const auto file_lost = [&] { return table.input().lost() || (names && names->lost()); };
  const auto report_unreadable = [&] {
    if (names && names->lost() && !table.input().lost()) {
      report_file_failure(out, err, messages::cannot_open_reference, sat_names_file);
    } else {
      report_file_failure(out, err, messages::cannot_open_input, file_to_scan);
    }
  };
  if (file_lost()) {
    report_unreadable();
    return exit_failure;
  }
  if (table.empty()) {
    out << messages::no_keps.before << file_to_scan << messages::no_keps.after;
    return exit_failure;
  }
  // With a names file the output follows the names file, and the index picks, among sets of
  // one name, the one that sorts first without the table being sorted. The sort allocates its
  // large blocks of memory (the new storage and the rooms its buckets are sorted with) and cuts
  // the sets into buckets before the keps file is opened, and the index is built before it too;
  // the buckets are sorted as the sets are written. On POSIX systems the old keps file is
  // emptied only as the first sets are written, so that a run that ends before, for want of
  // memory or with an input cut short, leaves it as it was.
  std::unique_ptr<elements::set_order> sorted;
  if (!has_names) sorted = table.start_sort_by_name();

  if (before_write) before_write();
  if (file_lost()) {
    report_unreadable();
    return exit_failure;
  }
  std::unique_ptr<const select::name_index> index;
  if (has_names) index = std::make_unique<const select::name_index>(table);
  keps_output keps;
  if (!keps.open(keps_file)) {
    report_file_failure(out, err, messages::cannot_open_output, keps_file);
    return exit_failure;
  }
  const std::optional<std::size_t> written =
      has_names
          ? select::extract_requested(names->view(), table, std::move(index), keps.stream(), out)
          : write_all(table, *sorted, keps.stream());
  if (!written || file_lost()) {
    // Another program rewrote the input under the run, or cut a file short: what was checked can
    // no longer be written. The keps file keeps only the sets written before, each whole and as
    // it was checked, or its old sets where none was.
    keps.abandon();
    report_unreadable();
    return exit_failure;
  }
  if (!keps.close()) {
    report_file_failure(out, err, messages::cannot_write_output, keps_file);
    return exit_failure;
  }

  out << messages::created.before << to_upper_ascii(keps_file) << messages::created.after
      << messages::created_count.before << *written << messages::created_count.after;
  out.flush();
  return exit_success;
}

}  // namespace

int run(std::span<const std::string_view> args, std::ostream& out, std::ostream& err,
        const std::function<void()>& before_write) {
  const int status = run_flow(args, out, err, before_write);
  // A log that could not be written (a full disk, a reader that left) fails the run, once the
  // keps file is complete.
  if (!out.flush()) {
    err << messages::cannot_write_standard_output;
    err.flush();
    return exit_failure;
  }
  return status;
}

}  // namespace elemsift::app
