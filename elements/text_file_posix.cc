// Loading text files on POSIX systems. A large regular file is mapped into memory instead of
// copied: the scan then reads the file's cached pages directly, which saves a copy of the whole
// input and a page fault for every 4 KiB of a freshly allocated buffer. Pages are only written
// (and so copied) where carriage returns must be dropped.
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "elements/memory.h"
#include "elements/text_file.h"
#include "elements/text_mode.h"

namespace elemsift::elements {
namespace {

// Smaller files are copied: mapping them gains nothing.
constexpr std::size_t map_threshold = 1 << 20;

// A mapped file whose pages vanish (cut short by another program, or a disk error) makes any
// access to them raise SIGBUS. The handler marks the file lost and maps zeros over the rest of it,
// from the page met on, so that the access and every later one read zeros instead of crashing:
// the run then ends through its own checks (text_buffer::lost()), with whole sets only in the keps
// file and the log so far written out. Where no zeros can be mapped, the handler reports the file
// by the message its loader was given and ends the process with status 1 at once.
struct mapping_record {
  const char* begin = nullptr;
  std::size_t size = 0;
  std::atomic<bool> lost{false};
  int fd = -1;  // the file, open while mapped, to tell whether it was cut short
  // Room for the message around the longest name a file can be opened by.
  char message[PATH_MAX + 64] = {};
  std::size_t message_size = 0;
};
static_assert(std::atomic<bool>::is_always_lock_free, "the handler sets the flag");
std::array<mapping_record, 4> mappings;
std::uintptr_t page_bytes = 4096;

// Set by the first thread that reports a lost page.
std::atomic_flag reporting;

// Maps zeros over the pages of `m` from the one that holds `address` on; false where it cannot.
bool map_zeros_from(const mapping_record& m, const char* address) {
  const auto page = reinterpret_cast<std::uintptr_t>(address) & ~(page_bytes - 1);
  const auto end =
      (reinterpret_cast<std::uintptr_t>(m.begin) + m.size + page_bytes - 1) & ~(page_bytes - 1);
  // Writable: the text-mode rules may yet drop carriage returns in place.
  return ::mmap(reinterpret_cast<void*>(page), end - page, PROT_READ | PROT_WRITE,
                MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) != MAP_FAILED;
}

void on_sigbus(int, siginfo_t* info, void*) {
  const char* const address = static_cast<const char*>(info->si_addr);
  for (mapping_record& m : mappings) {
    if (m.begin != nullptr && address >= m.begin && address < m.begin + m.size) {
      // Marked before the zeros are mapped: a thread that reads them finds the file lost.
      m.lost.store(true);
      if (map_zeros_from(m, address)) return;
      // Threads that meet lost pages at once report them once: the first writes the message
      // and ends the process, the others wait for that end.
      if (!reporting.test_and_set()) {
        [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, m.message, m.message_size);
        ::_exit(1);
      }
      for (;;) ::pause();
    }
  }
  ::signal(SIGBUS, SIG_DFL);  // not ours: let it end the process as it would have
  ::raise(SIGBUS);
}

bool record_mapping(const char* begin, std::size_t size, std::string_view message, int fd) {
  for (mapping_record& m : mappings) {
    if (m.begin != nullptr) continue;
    m.fd = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (m.fd < 0) return false;
    m.message_size = std::min(message.size(), sizeof m.message);
    std::memcpy(m.message, message.data(), m.message_size);
    m.size = size;
    m.lost.store(false);
    m.begin = begin;
    static const bool installed = [] {
      if (const long bytes = ::sysconf(_SC_PAGESIZE); bytes > 0) {
        page_bytes = static_cast<std::uintptr_t>(bytes);
      }
      struct sigaction action = {};
      action.sa_sigaction = on_sigbus;
      action.sa_flags = SA_SIGINFO;
      sigemptyset(&action.sa_mask);
      return ::sigaction(SIGBUS, &action, nullptr) == 0;
    }();
    return installed;
  }
  return false;
}

void forget_mapping(const char* begin) {
  for (mapping_record& m : mappings) {
    if (m.begin != begin) continue;
    m.begin = nullptr;
    ::close(m.fd);
    m.fd = -1;
  }
}

// True when the mapping at `begin`, or with nullptr any mapping, has lost pages, or, with
// `size_too`, when its file has become shorter than the mapping. A file cut short within its last
// page loses no page: the bytes past its new end read as zeros without a signal, so only its size
// tells.
bool mapping_lost(const char* begin, bool size_too) {
  for (mapping_record& m : mappings) {
    if (m.begin == nullptr || (begin != nullptr && m.begin != begin)) continue;
    struct stat info = {};
    if (!m.lost.load() && size_too && ::fstat(m.fd, &info) == 0 &&
        static_cast<std::uint64_t>(info.st_size) < m.size) {
      m.lost.store(true);
    }
    if (m.lost.load()) return true;
  }
  return false;
}

// Closes a descriptor when the load ends, however it ends; a mapping stays valid.
struct closing_descriptor {
  int fd;
  ~closing_descriptor() { ::close(fd); }
};

std::optional<text_buffer> map_text_file(int fd, std::size_t size, std::string_view message,
                                         bool leave_text_mode_pending) {
  // Pages come in as the search below touches them, on several threads at once.
  void* mapped = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
  if (mapped == MAP_FAILED) return std::nullopt;
  char* const data = static_cast<char*>(mapped);
  text_storage storage(data, text_storage_release{size});
  if (!record_mapping(data, size, message, fd)) return std::nullopt;
  if (leave_text_mode_pending) return text_buffer(std::move(storage), size, true);

  const text_mode_marks marks = find_text_mode_marks(data, size);
  if (marks.first_cr < marks.size && !make_text_writable(storage)) return std::nullopt;
  return text_buffer(std::move(storage), drop_carriage_returns(data, marks));
}

}  // namespace

bool text_buffer::lost() const {
  return data_.get_deleter().mapped != 0 && mapping_lost(data_.get(), true);
}

bool mapped_text_lost() { return mapping_lost(nullptr, true); }

bool mapped_pages_lost() { return mapping_lost(nullptr, false); }

bool make_text_writable(const text_storage& storage) {
  // A private mapping may be written whatever the file's open mode; only the written pages are
  // copied, and the file itself never changes.
  const std::size_t mapped = storage.get_deleter().mapped;
  return mapped == 0 || ::mprotect(storage.get(), mapped, PROT_READ | PROT_WRITE) == 0;
}

void text_storage_release::operator()(char* data) const {
  if (mapped == 0) {
    std::free(data);
    return;
  }
  forget_mapping(data);
  give_back_in_parallel(data, mapped);
  ::munmap(data, mapped);
}

std::filesystem::path file_path(std::string_view name) { return std::filesystem::path(name); }

std::optional<text_buffer> load_text_file(const std::string& path, std::string_view lost_message,
                                          bool leave_text_mode_pending) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  const closing_descriptor closing{fd};
  struct stat info = {};
  const bool regular = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
  const std::size_t file_size =
      regular ? size_to_hold(static_cast<std::uint64_t>(info.st_size)) : 0;
  if (file_size >= map_threshold) {
    auto mapped = map_text_file(fd, file_size, lost_message, leave_text_mode_pending);
    if (mapped) return mapped;
  }
  // Anything else (a small file, a pipe, a device, a directory, a failed mapping) is read, as
  // the bytes come.
  const auto read_some = [fd](char* into, std::size_t size) -> std::ptrdiff_t {
    for (;;) {
      const ssize_t got = ::read(fd, into, size);
      if (got >= 0 || errno != EINTR) return got;
    }
  };
  return read_text_stream(read_some, file_size);
}

}  // namespace elemsift::elements
