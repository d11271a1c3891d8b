// A file rewritten by another process while `arv create` reads it: the create fails, names the
// file, and leaves no archive, whatever method the entry gets. The writer is set off by arv's own
// reads of the file and runs while arv is stopped part-way through it, so every case really
// happens in the middle of a read.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "arv_fixtures.h"
#include "support/child_process.h"

#ifndef ARV_BINARY
#error "ARV_BINARY must name the arv program"
#endif

namespace {

using namespace arvtest;
namespace fs = std::filesystem;

bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// arv with standard output and error going to files in `logs`.
pid_t StartArv(const std::vector<std::string>& arguments, const fs::path& directory,
               const fs::path& logs) {
  std::vector<std::string> argv = {ARV_BINARY};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  std::vector<char*> pointers;
  for (std::string& a : argv) pointers.push_back(a.data());
  pointers.push_back(nullptr);
  const std::string out = (logs / "out").string();
  const std::string err = (logs / "err").string();
  const pid_t pid = fork();
  if (pid == 0) {
    const int in = open("/dev/null", O_RDONLY);
    const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (in < 0 || o < 0 || e < 0 || dup2(in, 0) < 0 || dup2(o, 1) < 0 || dup2(e, 2) < 0 ||
        chdir(directory.c_str()) != 0) {
      _exit(127);
    }
    setenv("TZ", "UTC", 1);
    execv(pointers[0], pointers.data());
    _exit(127);
  }
  return pid;
}

// Where the descriptor that `pid` holds on `file` stands; -1 when it holds none.
off_t PositionIn(pid_t pid, const fs::path& file) {
  struct stat wanted {};
  if (stat(file.c_str(), &wanted) != 0) return -1;
  const fs::path fds = "/proc/" + std::to_string(pid) + "/fd";
  std::error_code error;
  for (const auto& fd : fs::directory_iterator(fds, error)) {
    struct stat held {};
    if (stat(fd.path().c_str(), &held) != 0 || held.st_dev != wanted.st_dev ||
        held.st_ino != wanted.st_ino) {
      continue;
    }
    std::ifstream info("/proc/" + std::to_string(pid) + "/fdinfo/" + fd.path().filename().string());
    std::string field;
    long long position = -1;
    while (info >> field) {
      if (field == "pos:" && info >> position) return static_cast<off_t>(position);
    }
  }
  return -1;
}

// Lets arv read `file` and stops it at one of its reads that leaves part of the file unread
// (the first such), with the descriptor's position; -1 when arv ended without one. `status`
// gets the wait status once arv has ended.
off_t StopPartWay(pid_t pid, const fs::path& file, off_t size, int watch, int& status) {
  for (;;) {
    pollfd p{watch, POLLIN, 0};
    for (int ready; (ready = poll(&p, 1, 200)) <= 0;) {
      if (ready < 0 && errno != EINTR) return -1;
      if (waitpid(pid, &status, WNOHANG) == pid) return -1;
    }
    char events[4096];
    if (read(watch, events, sizeof events) <= 0) return -1;  // every read so far is one event
    if (kill(pid, SIGSTOP) != 0) return -1;
    if (waitpid(pid, &status, WUNTRACED) != pid) return -1;
    if (!WIFSTOPPED(status)) return -1;
    const off_t position = PositionIn(pid, file);
    if (position > 0 && position < size) return position;
    kill(pid, SIGCONT);
  }
}

struct Rewrite {
  const char* what;
  // Run in a child process while arv is stopped part-way through the file.
  std::function<bool(const fs::path& file, off_t size, const struct stat& before)> change;
};

bool Overwrite(const fs::path& file, const std::string& bytes, off_t at) {
  const int fd = open(file.c_str(), O_WRONLY);
  if (fd < 0) return false;
  const bool written =
      pwrite(fd, bytes.data(), bytes.size(), at) == static_cast<ssize_t>(bytes.size());
  return close(fd) == 0 && written;
}

bool SameTime(const timespec& a, const timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// Text that compresses (so the default method compresses it), in `size` bytes.
std::string Notes(std::size_t size, int seed) {
  std::string text;
  for (int line = 0; text.size() < size; ++line) {
    text += "line " + std::to_string(line * seed) + " of the installation notes, version " +
            std::to_string(seed) + "\r\n";
  }
  text.resize(size);
  return text;
}

const Rewrite kRewrites[] = {
    {"rewritten with other bytes of the same size",
     [](const fs::path& file, off_t size, const struct stat&) {
       return Overwrite(file, Notes(static_cast<std::size_t>(size), 7), 0);
     }},
    {"grown", [](const fs::path& file, off_t size,
                 const struct stat&) { return Overwrite(file, "appended\r\n", size); }},
    {"cut short", [](const fs::path& file, off_t size,
                     const struct stat&) { return truncate(file.c_str(), size - 1000) == 0; }},
    {"rewritten, its modification time then set back",
     [](const fs::path& file, off_t size, const struct stat& before) {
       if (!Overwrite(file, Notes(static_cast<std::size_t>(size), 7), 0)) return false;
       const timespec times[2] = {before.st_atim, before.st_mtim};
       // Only the change time tells now; it moves on with the clock, so go on until it has.
       for (;;) {
         struct stat now {};
         if (utimensat(AT_FDCWD, file.c_str(), times, 0) != 0 || stat(file.c_str(), &now) != 0) {
           return false;
         }
         if (!SameTime(now.st_ctim, before.st_ctim)) return SameTime(now.st_mtim, before.st_mtim);
       }
     }},
};

TEST(ChangingInput, AFileRewrittenWhileItIsReadFailsTheCreate) {
  for (const char* method : {"compressed", "stored"}) {
    for (const Rewrite& rewrite : kRewrites) {
      SCOPED_TRACE(std::string(method) + ", " + rewrite.what);
      TempDir dir;
      TempDir logs;
      const fs::path file = dir / "notes.txt";
      // Larger files until arv is caught part-way through one; it nearly always is at once.
      bool caught = false;
      int status = 0;
      for (std::size_t size = 8u << 20; !caught && size <= (64u << 20); size *= 2) {
        WriteHostFile(file, Notes(size, 3));
        // An old modification time, so that any write moves it.
        const timespec old[2] = {{946684800, 0}, {946684800, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), old, 0), 0);
        struct stat before {};
        ASSERT_EQ(stat(file.c_str(), &before), 0);

        const int watch = inotify_init1(IN_CLOEXEC);
        ASSERT_GE(watch, 0);
        ASSERT_GE(inotify_add_watch(watch, file.c_str(), IN_ACCESS), 0);
        std::vector<std::string> arguments = {"create", "-q", "OUT.ARV", "notes.txt"};
        if (std::string(method) == "stored") arguments.insert(arguments.begin() + 1, "--store");
        const pid_t pid = StartArv(arguments, dir.path(), logs.path());
        ASSERT_GT(pid, 0);
        const off_t at = StopPartWay(pid, file, static_cast<off_t>(size), watch, status);
        close(watch);
        if (at > 0) {
          caught = true;
          const std::optional<bool> changed = support::InChild(
              [&] { return rewrite.change(file, static_cast<off_t>(size), before); });
          EXPECT_TRUE(changed.value_or(false));
          kill(pid, SIGCONT);
          ASSERT_EQ(waitpid(pid, &status, 0), pid);
        } else {
          fs::remove(dir / "OUT.ARV");
        }
      }
      ASSERT_TRUE(caught) << "arv read every file to its end before it could be stopped";
      ASSERT_TRUE(WIFEXITED(status));
      const std::string err = ReadHostFile(logs / "err");
      EXPECT_EQ(WEXITSTATUS(status), 2) << err;
      EXPECT_TRUE(Has(err, "arv: notes.txt: changed while it was read")) << err;
      // Nothing of the archive is left, under its name or another.
      std::vector<std::string> left;
      for (const auto& entry : fs::directory_iterator(dir.path())) {
        left.push_back(entry.path().filename().string());
      }
      EXPECT_EQ(left, std::vector<std::string>{"notes.txt"});
    }
  }
}

}  // namespace
