#include <errno.h>
#include <fcntl.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "app/platform.h"
#include "elements/text_file.h"

namespace elemsift::app {

bool is_terminal(std::FILE* stream) { return ::isatty(::fileno(stream)) != 0; }

bool same_existing_file(std::string_view a, std::string_view b) {
  std::error_code ec;
  return std::filesystem::equivalent(elements::file_path(a), elements::file_path(b), ec) && !ec;
}

// Text mode changes nothing here.
constinit const std::string_view text_line_end = "\n";

// U+2500 in UTF-8, the character set of today's terminals.
constinit const std::string_view rule_character = "\xe2\x94\x80";

bool hold_closed_standard_streams() {
  bool output_closed = false;
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // A closed one would be the descriptor of the next file opened, and the console log or a
    // message would go into that file.
    const int held = ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
    if (held >= 0 && held != fd) {
      ::dup2(held, fd);
      ::close(held);
    }
    if (fd == STDOUT_FILENO) output_closed = true;
  }
  return output_closed;
}

void let_writes_fail_past_size_limit() { ::signal(SIGXFSZ, SIG_IGN); }

void fit_memory_pools_to_address_limit() {
#if defined(__GLIBC__)
  // A pool of its own reserves each thread 64 MiB of address space: fourteen helpers took
  // 0.9 GB, so that under ulimit -v a run of 159 MB on 15 CPUs ran out of memory where it needs
  // 0.4 GB. Without a limit the pools stay, as threads that share one wait for one another (a
  // million sets on 15 CPUs, medians of 21 runs: 86 -> 92 ms).
  ::rlimit limit{};
  if (std::getenv("MALLOC_ARENA_MAX") == nullptr && ::getrlimit(RLIMIT_AS, &limit) == 0 &&
      limit.rlim_cur != RLIM_INFINITY) {
    ::mallopt(M_ARENA_MAX, 1);
  }
#endif
}

namespace {

// Writes at least this large skip the buffer.
constexpr std::size_t direct_write = 64 << 10;
// Writes that skip the buffer end where the file's size is a multiple of this, the bytes after
// that kept in the buffer: a write that starts inside a unit of the file finds its pages in
// small pieces (160 MB written 650 KB at a time: 41-48 ms unaligned, 38-42 ms aligned).
constexpr std::size_t write_unit = 64 << 10;
static_assert(direct_write >= write_unit && keps_buffer_size >= 2 * write_unit,
              "a direct write fills the unit it starts in, and the buffer holds what is left");
// Room on the disk is asked for this far ahead of the bytes written.
constexpr std::uint64_t reserve_ahead = 8 << 20;

// The keps file on a descriptor of its own: text mode changes nothing here, so each stored line
// end goes out as text_line_end, LF. An existing file is emptied only as its first bytes are
// written, or at the close: a run that ends before (no memory, an input cut short) leaves the
// keps file of the run before as it was. Where the file system takes it, room for the bytes
// about to be written is asked for ahead, in steps, without changing the file's size: a file
// system that must find room page by page as the writes come takes a third longer. What is
// asked for and not written is given back at the close.
class descriptor_keps_file final : public keps_file, private std::streambuf {
 public:
  explicit descriptor_keps_file(int fd) : fd_(fd) {
    struct stat status {};
    reserving_ = ::fstat(fd_, &status) == 0 && S_ISREG(status.st_mode);
    emptying_ = reserving_;  // a FIFO or a device has nothing to empty
    setp(buffer_.get(), buffer_.get() + keps_buffer_size);
  }
  // A file left without close(), as when the run runs out of memory, keeps what was written, or
  // its old bytes where nothing was.
  ~descriptor_keps_file() override {
    if (fd_ < 0) return;
    if (begun_ || pptr() != pbase()) {
      close();
    } else {
      ::close(fd_);
    }
  }

  std::streambuf& buffer() override { return *this; }

  bool close() override {
    bool written = begin() && flush_buffer() && !failed_;
    if (reserved_ > written_) {
      written = ::ftruncate(fd_, static_cast<off_t>(written_)) == 0 && written;
    }
    written = ::close(fd_) == 0 && written;
    fd_ = -1;
    return written;
  }

 private:
  int_type overflow(int_type c) override {
    if (!flush_buffer()) return traits_type::eof();
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    *pptr() = traits_type::to_char_type(c);
    pbump(1);
    return c;
  }

  std::streamsize xsputn(const char* bytes, std::streamsize count) override {
    const auto size = static_cast<std::size_t>(count);
    const auto room = static_cast<std::size_t>(epptr() - pptr());
    if (size < direct_write && size <= room) {
      std::copy(bytes, bytes + size, pptr());
      pbump(static_cast<int>(size));
      return count;
    }
    if (size < direct_write) return flush_buffer() ? xsputn(bytes, count) : 0;
    // The buffer, filled up to the end of the unit it stands in, then the whole units of the
    // bytes; their last part waits in the buffer.
    const auto to_unit = [this] {
      const std::uint64_t end = written_ + static_cast<std::uint64_t>(pptr() - pbase());
      return static_cast<std::size_t>((write_unit - end % write_unit) % write_unit);
    };
    if (to_unit() > room && !flush_buffer()) return 0;
    const std::size_t head = std::min(to_unit(), size);
    std::copy(bytes, bytes + head, pptr());
    pbump(static_cast<int>(head));
    if (!flush_buffer()) return 0;
    const std::size_t body = (size - head) / write_unit * write_unit;
    if (body > 0 && !write_out(bytes + head, body)) return 0;
    std::copy(bytes + head + body, bytes + size, pptr());
    pbump(static_cast<int>(size - head - body));
    return count;
  }

  int sync() override { return flush_buffer() ? 0 : -1; }

  bool flush_buffer() {
    const auto size = static_cast<std::size_t>(pptr() - pbase());
    setp(buffer_.get(), buffer_.get() + keps_buffer_size);
    return size == 0 || write_out(buffer_.get(), size);
  }

  // Empties the file of the run before, once; false when it cannot be.
  bool begin() {
    if (begun_) return !failed_;
    begun_ = true;
    if (emptying_ && ::ftruncate(fd_, 0) != 0) failed_ = true;
    return !failed_;
  }

  // Writes `size` bytes at `bytes`, however many calls the system needs.
  bool write_out(const char* bytes, std::size_t size) {
    if (!begin()) return false;
    reserve(size);
    while (size > 0) {
      const ssize_t n = ::write(fd_, bytes, size);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        failed_ = true;
        return false;
      }
      bytes += n;
      size -= static_cast<std::size_t>(n);
      written_ += static_cast<std::uint64_t>(n);
    }
    return true;
  }

  // Asks for room for the next `size` bytes and well past them, where not yet asked for. A file
  // system that cannot, or a disk without the room, ends the asking: the writes then find room
  // as they can, or fail.
  void reserve(std::size_t size) {
#ifdef FALLOC_FL_KEEP_SIZE
    if (!reserving_ || written_ + size <= reserved_) return;
    const std::uint64_t from = std::max(reserved_, written_);
    const std::uint64_t to = written_ + size + reserve_ahead;
    if (::fallocate(fd_, FALLOC_FL_KEEP_SIZE, static_cast<off_t>(from),
                    static_cast<off_t>(to - from)) == 0) {
      reserved_ = to;
    } else {
      reserving_ = false;
    }
#else
    (void)size;
#endif
  }

  int fd_;
  bool reserving_ = false;
  bool emptying_ = false;  // the file's old bytes are to go before the first write
  bool begun_ = false;
  bool failed_ = false;
  std::uint64_t written_ = 0;   // bytes the system took
  std::uint64_t reserved_ = 0;  // room asked for, from the start of the file
  std::unique_ptr<char[]> buffer_ = std::make_unique_for_overwrite<char[]>(keps_buffer_size);
};

}  // namespace

std::unique_ptr<keps_file> open_keps_file(const std::string& name) {
  const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return nullptr;
  try {
    return std::make_unique<descriptor_keps_file>(fd);
  } catch (...) {
    ::close(fd);
    throw;
  }
}

}  // namespace elemsift::app
