/*
 * Writes an output under a temporary name and puts it in place in one step at the end.
 * BeginReplacement opens the file, WriteReplacement appends to it, and CommitReplacement or
 * AbandonReplacement finishes it. An empty `partial` marks the standard output case throughout:
 * the data then sits in an unnamed file, and there is no name to rename, unlink or register with
 * the quit handler. The remaining functions answer questions about an output before it is begun.
 */
#include "tools/arv/output/replacement_file.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <vector>

#include "tools/arv/output/quit_signals.h"

namespace arv {
namespace {

// Reads errno, so it has to run before any other call that could change it.
std::string ErrnoText() {
  return std::generic_category().message(errno);
}

std::string TemporaryDirectory() {
  const char* directory = std::getenv("TMPDIR");
  return directory != nullptr && *directory != '\0' ? directory : "/tmp";
}

// A file without a name in the temporary directory: nothing to remove whatever ends the run.
int OpenUnnamedFile(std::string& why) {
  const std::string directory = TemporaryDirectory();
  int fd = open(directory.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  // These errors mean that the kernel or the file system lacks O_TMPFILE; others, such as a full
  // disk, are reported as they are.
  if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
    // No unnamed files there: a named one, unlinked at once with the quit signals held.
    std::string name = directory + "/arv.XXXXXX";
    QuitSignalsHeld held;
    fd = mkostemp(name.data(), O_CLOEXEC);
    if (fd >= 0) unlink(name.c_str());
  }
  if (fd < 0) why = "cannot be created (a temporary copy in " + directory + "): " + ErrnoText();
  return fd;
}

// Renames `from` to `to`, over a file standing there only when `replace`.
bool RenameIntoPlace(const std::string& from, const std::string& to, bool replace,
                     std::string& why) {
  if (replace) {
    if (rename(from.c_str(), to.c_str()) == 0) return true;
  } else if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
    return true;
  } else if (errno == EINVAL || errno == ENOSYS) {
    // No atomic no-replace rename here: a second link fails on a taken name just as well.
    if (link(from.c_str(), to.c_str()) == 0) {
      unlink(from.c_str());
      return true;
    }
    // EEXIST goes straight to the message below; any other failure of link leads to the last
    // resort. lstat counts a dangling symlink as a taken name too.
    if (errno != EEXIST) {
      // Nor hard links (FAT and the like): test, then rename; only a racing writer can lose.
      struct stat info {};
      if (lstat(to.c_str(), &info) == 0) {
        errno = EEXIST;
      } else if (rename(from.c_str(), to.c_str()) == 0) {
        return true;
      }
    }
  }
  why = errno == EEXIST ? kOutputExists : ErrnoText();
  return false;
}

bool WriteAll(int fd, const char* bytes, std::size_t size) {
  while (size > 0) {
    const ssize_t written = write(fd, bytes, size);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      // A write of zero bytes sets no errno, so one is supplied for the caller's message.
      if (written == 0) errno = ENOSPC;
      return false;
    }
    // A short write is continued: if 6 of 10 bytes were taken, the next call offers the other 4.
    bytes += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

// The whole unnamed file onto standard output.
bool CopyToStandardOutput(int fd, std::string& why) {
  std::vector<char> buffer(1 << 16);
  for (off_t at = 0;;) {
    // Reads by explicit offset, because the descriptor's own position stands at the end after the
    // writes.
    const ssize_t got = pread(fd, buffer.data(), buffer.size(), at);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      why = "cannot be read back (its temporary copy in " + TemporaryDirectory() +
            "): " + ErrnoText();
      return false;
    }
    if (got == 0) return true;
    if (!WriteAll(STDOUT_FILENO, buffer.data(), static_cast<std::size_t>(got))) {
      why = "cannot be written: " + ErrnoText();
      return false;
    }
    at += got;
  }
}

}  // namespace

bool IsStandardOutput(const std::string& name) {
  return name == "-";
}

std::string OutputSubject(const std::string& name) {
  return IsStandardOutput(name) ? "standard output" : name;
}

bool OutputMayBeMade(const std::filesystem::path& path, bool replace, std::string& why) {
  struct stat info {};
  // An early answer only: RenameIntoPlace tests the name again when the file is complete.
  if (lstat(path.c_str(), &info) != 0 || replace) return true;
  why = kOutputExists;
  return false;
}

std::optional<FileIdentity> OutputIdentity(const std::string& name) {
  struct stat info {};
  if (IsStandardOutput(name)) {
    // A pipe or terminal holds no file that an input could be, so it has no identity.
    if (fstat(STDOUT_FILENO, &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  } else if (stat(name.c_str(), &info) != 0) {
    return std::nullopt;
  }
  return FileIdentity{info.st_dev, info.st_ino};
}

// Outputs without an identity are skipped, so positions in the result need not match those in
// `outputs`.
std::vector<FileIdentity> OutputIdentities(const std::vector<std::filesystem::path>& outputs) {
  std::vector<FileIdentity> identities;
  for (const std::filesystem::path& output : outputs) {
    if (std::optional<FileIdentity> id = OutputIdentity(output.string())) identities.push_back(*id);
  }
  return identities;
}

bool StandardOutputTakesData(std::string& why) {
  if (isatty(STDOUT_FILENO) != 1) return true;
  why = "is a terminal; redirect it to a file or a pipe, or name a file instead of -";
  return false;
}

bool BeginReplacement(ReplacementFile& file, const std::filesystem::path& path, bool replace,
                      std::string& why) {
  file.path = path;
  file.replace = replace;
  if (IsStandardOutput(path.string())) {
    file.partial.clear();
    file.fd = OpenUnnamedFile(why);
    return file.fd >= 0;
  }
  std::error_code error;
  std::filesystem::path directory = std::filesystem::absolute(path, error).parent_path();
  // The same directory as the target keeps the rename within one file system: "out/a.bin" is
  // written as ".a.bin." plus six random characters inside "out".
  file.partial = (directory / ("." + path.filename().string() + ".XXXXXX")).string();
  // Held until SetPendingFile has run, so that a signal cannot fall between creating the file and
  // registering it.
  QuitSignalsHeld held;
  file.fd = mkostemp(file.partial.data(), O_CLOEXEC);
  if (file.fd < 0) {
    why = "cannot be created: " + ErrnoText();
    return false;
  }
  SetPendingFile(AT_FDCWD, file.partial);
  return true;
}

// On failure the descriptor and the partial file remain; AbandonReplacement releases them.
bool WriteReplacement(ReplacementFile& file, const void* data, std::size_t size, std::string& why) {
  if (WriteAll(file.fd, static_cast<const char*>(data), size)) return true;
  why = "cannot be written: " + ErrnoText();
  if (file.partial.empty()) why += " (its temporary copy in " + TemporaryDirectory() + ")";
  return false;
}

bool CommitReplacement(ReplacementFile& file, mode_t mode, std::string& why) {
  if (file.partial.empty()) {
    const bool copied = CopyToStandardOutput(file.fd, why);
    close(file.fd);
    file.fd = -1;
    return copied;
  }
  // mkostemp made the file with mode 0600; the final mode is set before the rename, so the file
  // never shows under its final name without it.
  bool done = fchmod(file.fd, mode) == 0;
  if (!done) why = ErrnoText();
  // close can report a write error that came late, so it is checked before the rename. An earlier
  // fchmod message is kept.
  if (close(file.fd) != 0 && done) {
    why = "cannot be written: " + ErrnoText();
    done = false;
  }
  file.fd = -1;
  if (done && !RenameIntoPlace(file.partial, file.path.string(), file.replace, why)) done = false;
  if (!done) unlink(file.partial.c_str());
  // Cleared only after the rename or unlink, so a quit signal before that point still removes the
  // partial file.
  ClearPendingFile();
  return done;
}

// Also works after a failed commit, which has set `fd` to -1 but left `partial` filled.
void AbandonReplacement(ReplacementFile& file) {
  if (file.fd >= 0) close(file.fd);
  file.fd = -1;
  if (file.partial.empty()) return;
  unlink(file.partial.c_str());
  ClearPendingFile();
}

mode_t NewFileMode() {
  // The mask can be read only by setting it, so it is put back at once. A mask of 022 gives 0644.
  mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

}  // namespace arv
