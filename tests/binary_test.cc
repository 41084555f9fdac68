#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/platform.h"
#include "tests/fixtures.h"
#include "tests/platform.h"
#include "tests/run_cases.h"
#include "tests/temp_dir.h"

namespace elemsift::testing {
namespace {

// The binary under test: $ELEMSIFT when set, else the one this build made.
std::string binary() {
  const char* chosen = std::getenv("ELEMSIFT");
  return std::filesystem::path(chosen ? chosen : ELEMSIFT_BINARY).make_preferred().string();
}

// The command line that runs the binary with `args`.
std::string binary_command(const std::vector<std::string>& args) {
  std::string command = shell_quoted(binary());
  for (const std::string& a : args) command.append(" ").append(shell_quoted(a));
  return command;
}

// Checks case `c` against the binary, its command line led by `prefix`. The console streams are
// the process's own, written in text mode.
void check_binary_run(const run_case& c, const std::string& prefix) {
  const temp_dir captures("captures");
  check_run_case(
      c,
      [&](const std::vector<std::string>& args, const std::filesystem::path& dir) {
        return run_in_shell(prefix + binary_command(args), dir, captures.path());
      },
      app::text_line_end);
}

TEST_P(whole_run, binary) { check_binary_run(this_case(), ""); }

// Does every case end the same with the run held to one CPU, where no step starts a helper thread
// and the keps file of a names run is opened once its names are indexed?
TEST_P(whole_run, binary_on_one_cpu) {
  if (lacks::cpu_pinning) GTEST_SKIP() << lacks::cpu_pinning;
  const std::string pinned = one_cpu_prefix();
  if (pinned.empty()) {
    GTEST_SKIP() << "taskset is missing, or the system does not tell which CPUs the tests may use";
  }
  check_binary_run(this_case(), pinned);
}

// Does the run end as a failure that says so when standard output cannot be written, or the
// keps file grows past the file size limit; is the keps file complete where it can be written,
// and does the log never go into it, whichever standard streams are closed at start?
TEST(binary, reports_outputs_that_cannot_be_written) {
  // "Not found" answers make a log of over 1 MiB during the extraction, more than the console's
  // buffer holds, which it flushes while the keps file is open.
  std::string names;
  for (int i = 0; i < 10; ++i) names += iss_name;
  for (int i = 0; i < 100000; ++i) names += "X\n";
  std::string keps;
  for (int i = 0; i < 10; ++i) keps += iss_set();
  const std::string log_failure = "\nError: unable to write standard output\a\n";
  struct row {
    const char* what;
    std::string before, redirections, after;
    int status;
    std::string err, keps;  // "<any>": not looked at
    const char* lacking;
  };
  const row rows[] = {
      {"standard output closed", "", ">&- 2>err", "", 1, log_failure, keps, lacks::closed_streams},
      {"standard output and error closed", "", ">&- 2>&-", "", 1, "<missing>", keps,
       lacks::closed_streams},
      {"standard input closed", "", "<&- >log 2>err", "", 0, "", keps, lacks::closed_streams},
      {"every standard stream closed", "", "<&- >&- 2>&-", "", 1, "<missing>", keps,
       lacks::closed_streams},
      {"the log on a full disk", "", ">/dev/full 2>err", "", 1, log_failure, keps,
       lacks::full_device},
      {"the log's reader gone, SIGPIPE ignored", "trap '' PIPE; ", "2>err", " | true", 1,
       log_failure, keps, lacks::pipe_signal},
      {"the keps file past the file size limit", "ulimit -f 1; ", ">/dev/null 2>err", "", 1,
       "\nError: unable to write output file OUT.TXT\a\n", "<any>", lacks::resource_limits},
  };
  std::string skipped;
  for (const row& r : rows) {
    if (r.lacking) {
      skipped.append(r.what).append(" (").append(r.lacking).append("); ");
      continue;
    }
    const temp_dir dir;
    dir.write("in.txt", iss_set());
    dir.write("names.txt", names);
    const std::string command = r.before + "{ " +
                                binary_command({"in.txt", "out.txt", "names.txt"}) + " " +
                                r.redirections + "; echo $? >status; }" + r.after;
    ASSERT_EQ(run_in_shell(command, dir.path(), dir.path()).status, 0) << r.what;
    EXPECT_EQ(read_file(dir / "status"), std::to_string(r.status) + "\n") << r.what;
    EXPECT_EQ(read_file(dir / "err"), r.err) << r.what;
    if (r.keps != "<any>") {
      EXPECT_EQ(read_file(dir / "out.txt"), r.keps) << r.what;
    }
  }
  if (!skipped.empty()) GTEST_SKIP() << skipped;
}

// Is an input cut short by another program while the keps file is written reported once, with
// status 1, and never into the keps file when standard error is closed?
TEST(binary, reports_an_input_cut_short_during_the_run) {
  if (lacks::mapped_input) GTEST_SKIP() << lacks::mapped_input;
  // A mapped input, and a log that fills the pipe during the extraction: its reader cuts the
  // input short before it takes the rest of the log, so the run meets the lost pages when it
  // gathers the sets.
  std::string names;
  for (int i = 0; i < 100000; ++i) names += "X\n";
  names += iss_name;
  const std::string message = "\nError: unable to open input file IN.TXT\a\n";
  struct row {
    const char* what;
    std::string redirection, err;
  };
  const row rows[] = {
      {"standard error open", "2>err", message},
      {"standard error closed", "2>&-", "<missing>"},
  };
  for (const row& r : rows) {
    const temp_dir dir;
    dir.write("in.txt", std::string(2 << 20, '\n') + iss_set());
    dir.write("names.txt", names);
    const std::string command =
        "{ " + binary_command({"in.txt", "out.txt", "names.txt"}) + " " + r.redirection +
        "; echo $? >status; } | { head -c 1 >/dev/null; truncate -s 0 in.txt; cat >/dev/null; }";
    ASSERT_EQ(run_in_shell(command, dir.path(), dir.path()).status, 0) << r.what;
    EXPECT_EQ(read_file(dir / "status"), "1\n") << r.what;
    EXPECT_EQ(read_file(dir / "err"), r.err) << r.what;
    EXPECT_EQ(read_file(dir / "out.txt"), "") << r.what;
  }
}

// Does a pipe whose writer sends a Ctrl-Z and stays open end the input at the Ctrl-Z, instead
// of being waited for?
TEST(binary, ends_a_pipe_left_open_at_its_ctrl_z) {
  if (lacks::fifos) GTEST_SKIP() << lacks::fifos;
  const temp_dir dir;
  dir.write("sent", iss_set() + "\x1a" + so50_set());
  // The shell holds the pipe open for writing (and so does the program, which inherits it)
  // until the run ends; the guard only keeps a run that waits from hanging the suite.
  const std::string command = "mkfifo pipe && { cat sent >&3; timeout 60 " +
                              binary_command({"pipe", "out.txt"}) +
                              " >log 2>err; echo $? >status; } 3<>pipe";
  ASSERT_EQ(run_in_shell(command, dir.path(), dir.path()).status, 0);
  EXPECT_EQ(read_file(dir / "status"), "0\n");
  EXPECT_EQ(read_file(dir / "log"), "Scanning pipe ..." + iss_name +
                                        "\nOUT.TXT has been succesfully created (1 elements).\n");
  EXPECT_EQ(read_file(dir / "err"), "");
  EXPECT_EQ(read_file(dir / "out.txt"), iss_set());
}

// True in a build whose sanitizer runtime needs more address space than the limit below.
bool under_sanitizer() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
  return true;
#endif
#endif
  return false;
}

// Does a run that cannot get the memory it needs say so, with status 1, instead of crashing?
TEST(binary, reports_running_out_of_memory) {
  if (lacks::resource_limits) GTEST_SKIP() << lacks::resource_limits;
  if (under_sanitizer() || std::getenv("ELEMSIFT")) {
    GTEST_SKIP() << "needs the plain binary: the memory limit would stop the checking tools";
  }
  const temp_dir dir;
  dir.write("in.txt", std::string(64 << 20, '\n'));
  const run_outcome got = run_in_shell(
      "ulimit -v 40000; " + binary_command({dir / "in.txt", dir / "out.txt"}), {}, dir.path());
  EXPECT_EQ(got.status, 1);
  EXPECT_EQ(got.out, "");
  EXPECT_EQ(got.err, "\nError: not enough memory\a\n");
  EXPECT_EQ(read_file(dir / "out.txt"), "<missing>");
}

// Does a run that ends for want of memory before it writes a set leave the old keps file as it
// was? The keps file of the run before was once emptied as it was opened: its buffer, the name
// index built while it was opened and the extraction's first blocks all came after. Under each
// of a range of limits on address space, on one CPU and on all, with and without a names file,
// a run must write the whole keps file, or give the memory message and leave the old file, or
// the part of the new one written before. Some limits must be met during the extraction itself.
TEST(binary, keeps_the_old_keps_file_when_memory_runs_out_before_a_set_is_written) {
  if (lacks::resource_limits) GTEST_SKIP() << lacks::resource_limits;
  if (under_sanitizer() || std::getenv("ELEMSIFT")) {
    GTEST_SKIP() << "needs the plain binary: the memory limit would stop the checking tools";
  }
  const temp_dir dir, captures("captures");
  std::string sets, names, sorted;
  constexpr int count = 20000;
  for (int i = 0; i < count; ++i) {  // input order, names order and sorted order all differ
    const std::string name = "SAT " + std::to_string(100000 + i * 7919 % count) + "\n";
    sets += name + iss1 + iss2;
    names += "SAT " + std::to_string(100000 + (count - 1 - i) * 7919 % count) + "\n";
  }
  for (int i = 0; i < count; ++i)
    sorted += "SAT " + std::to_string(100000 + i) + "\n" + iss1 + iss2;
  dir.write("in.txt", sets);
  dir.write("names.txt", names);
  const std::string old_keps = "the keps file of an earlier run\n";
  int failed_while_extracting = 0;
  for (const std::string& cpus : {one_cpu_prefix(), std::string()}) {
    for (const bool with_names : {true, false}) {
      std::vector<std::string> args = {"in.txt", "out.txt"};
      if (with_names) args.push_back("names.txt");
      for (int limit = 6000; limit <= 20000; limit += 250) {
        SCOPED_TRACE("ulimit -v " + std::to_string(limit) + (cpus.empty() ? "" : ", one CPU") +
                     (with_names ? ", names file" : ""));
        dir.write("out.txt", old_keps);
        const run_outcome got =
            run_in_shell("ulimit -v " + std::to_string(limit) + "; " + cpus + binary_command(args),
                         dir.path(), captures.path());
        const std::string keps = read_file(dir / "out.txt");
        if (got.status == 0) {
          if (!with_names) {
            EXPECT_TRUE(keps == sorted) << "the keps file is not whole";
          }
          EXPECT_EQ(keps.size(), sets.size());
          continue;
        }
        ASSERT_EQ(got.status, 1);
        EXPECT_EQ(got.err, "\nError: not enough memory\a\n");
        if (keps == old_keps) {
          if (with_names && got.out.find("Extracting") != std::string::npos) {
            ++failed_while_extracting;
          }
          continue;
        }
        EXPECT_FALSE(keps.empty()) << "the old keps file emptied, and no set written";
        if (!with_names) {
          EXPECT_TRUE(sorted.starts_with(keps)) << "not a part of the keps file";
        }
      }
    }
  }
  EXPECT_GT(failed_while_extracting, 0) << "no limit was met during the extraction";
}

// Does a 32-bit build say that it cannot hold an input of 4 GiB or more, and leave the keps file
// alone? Its size cut to 32 bits once named the first 2 MiB of this file, whose set then passed
// for the whole input (status 0). The file is sparse: it takes no room on the disk.
TEST(binary, reports_an_input_too_large_for_a_32_bit_build) {
  if (sizeof(std::size_t) > 4) GTEST_SKIP() << "a 64-bit build maps such a file";
  const temp_dir dir;
  dir.write("in.txt", iss_set());
  std::filesystem::resize_file(dir / "in.txt", (std::uintmax_t{1} << 32) + (2 << 20));
  dir.write("out.txt", "the keps of the day before\n");
  const run_outcome got =
      run_in_shell(binary_command({dir / "in.txt", dir / "out.txt"}), {}, dir.path());
  EXPECT_EQ(got.status, 1);
  EXPECT_EQ(got.out, "");
  EXPECT_EQ(got.err, "\nError: not enough memory\a\n");
  EXPECT_EQ(read_file(dir / "out.txt"), "the keps of the day before\n");
}

// Does a run whose memory fits a limit on address space get through on every CPU it may use? A
// memory pool of the C library for each helper thread once reserved 64 MiB of address space, so
// that 15 MB of sets on 15 CPUs, all sets or each asked for, ran out under 300 MB. Each thread's
// stack takes the stack size limit, held here to the usual 8 MiB.
TEST(binary, fits_a_limit_on_address_space_on_every_cpu) {
  if (lacks::resource_limits) GTEST_SKIP() << lacks::resource_limits;
  if (under_sanitizer() || std::getenv("ELEMSIFT")) {
    GTEST_SKIP() << "needs the plain binary: the memory limit would stop the checking tools";
  }
  const temp_dir dir, captures("captures");
  std::string sets, names;
  constexpr int count = 100000;
  for (int i = 0; i < count; ++i) {
    sets += "SAT " + std::to_string(i) + "\n" + iss1 + iss2;
    names += "SAT " + std::to_string(count - 1 - i) + "\n";
  }
  dir.write("in.txt", sets);
  dir.write("names.txt", names);
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"in.txt", "all.txt"}, {"in.txt", "asked.txt", "names.txt"}}) {
    const run_outcome got = run_in_shell(
        "ulimit -s 8192 2>/dev/null; ulimit -v 300000; " + binary_command(args) + " >/dev/null",
        dir.path(), captures.path());
    EXPECT_EQ(got.status, 0) << args[1];
    EXPECT_EQ(got.err, "") << args[1];
    EXPECT_EQ(read_file(dir / args[1]).size(), sets.size()) << args[1];
  }
}

}  // namespace
}  // namespace elemsift::testing
