// Runs the built `setup` as a child process on a disk made in a temp directory: a copy of the
// program as SETUP.EXE beside a SETUPMN.ARV from the archive writer, C: on a directory of its own,
// the terminal backend. The installer packed by default records what it was given.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "archive/start_up.h"
#include "bootstrap/bootstrap_errors.h"
#include "bootstrap/bootstrap_fixture.h"
#include "fileservices/error_texts.h"
#include "producer/archive_writer.h"
#include "support/child_process.h"
#include "support/temp_dir.h"

extern char** environ;

// How a child ended and what it wrote.
struct ProgramRun {
  int status = -1;  // exit status, or 128 + the signal that ended it
  std::string out;
  std::string err;
};

// Runs `program` with `arguments` and the environment plus `settings` (name=value), reading its
// output as it comes. A child still running after `limit` seconds is killed (status 128 + 9).
inline ProgramRun RunProgram(const std::filesystem::path& program,
                             const std::vector<std::string>& arguments,
                             const std::vector<std::string>& settings, int limit = 60) {
  support::ChildOptions options;
  options.input = support::ChildInput::kInherit;
  options.limitSeconds = limit;
  for (const std::string& setting : settings) {
    const size_t eq = setting.find('=');
    options.environment.emplace_back(setting.substr(0, eq), setting.substr(eq + 1));
  }
  support::ChildRun child = support::RunProgram(program.string(), arguments, options);
  return ProgramRun{child.started ? child.ExitOrSignal() : -1, std::move(child.out),
                    std::move(child.err)};
}

inline std::vector<uint8_t> ReadHostBytes(const std::filesystem::path& path) {
  const std::string text = ReadHostFile(path);
  return std::vector<uint8_t>(text.begin(), text.end());
}

// Where the configuration block lies: its signature words and its reserved fill. Every place.
inline std::vector<size_t> ConfigBlockOffsets(const std::vector<uint8_t>& bytes) {
  static const uint8_t kSignatures[] = {0x53, 0x7E, 0x53, 0x7E};
  std::vector<size_t> found;
  for (size_t at = 0; at + 148 <= bytes.size(); ++at) {
    if (std::memcmp(bytes.data() + at, kSignatures, 4) != 0) continue;
    bool fill = true;
    for (size_t i = 12; i < 148 && fill; ++i) fill = bytes[at + i] == (i < 20 ? 0x00 : 0xAA);
    if (fill) found.push_back(at);
  }
  return found;
}

inline uint32_t ReadLittle32(const std::vector<uint8_t>& bytes, size_t at) {
  return static_cast<uint32_t>(bytes[at]) | static_cast<uint32_t>(bytes[at + 1]) << 8 |
         static_cast<uint32_t>(bytes[at + 2]) << 16 | static_cast<uint32_t>(bytes[at + 3]) << 24;
}

// Records $0, the arguments and the working directory (NUL-terminated fields) in
// $SETUP_TEST_OUT, the names of the files beside it in $SETUP_TEST_OUT.files, and ends with
// $SETUP_TEST_EXIT.
inline const char* kReportingInstaller =
    "#!/bin/sh\n"
    "{ printf '%s\\0' \"$0\" \"$@\"; printf 'pwd=%s\\0' \"$(pwd -P)\"; } > \"$SETUP_TEST_OUT\"\n"
    "ls -A \"$(dirname \"$0\")\" > \"$SETUP_TEST_OUT.files\"\n"
    "exit \"${SETUP_TEST_EXIT:-0}\"\n";

inline ArchiveEntry Entry(std::string name, std::string_view content) {
  ArchiveEntry entry;
  entry.name = std::move(name);
  entry.data.assign(content.begin(), content.end());
  entry.dateTime = 0x1EAB7000;  // 11 May 1995, 14:00
  return entry;
}

// The installer's files as a disk carries them: the installer, a companion, a billboard, the
// controls library, and two entries that no pattern takes.
inline std::vector<ArchiveEntry> DiskEntries(const std::string& installer = kReportingInstaller) {
  return {Entry("SETUPMN.EXE", installer),   Entry("SETUP.INF", "[setup]\r\n"),
          Entry("DATA\\SETUP2.INI", "ini"),  Entry("BBRD1.BMP", "BM billboard"),
          Entry("CTL3DV2.DLL", "controls"),  Entry("README.TXT", "left in the archive"),
          Entry("BBRD2.TXT", "not a bitmap")};
}

// The error texts as the program registers them.
inline std::string TextOf(uint16_t code) {
  StartArchiveServices();
  RegisterBootstrapErrors();
  return ErrorText(code);
}

class SetupProgram : public ::testing::Test {
 public:
  SetupmnLock lock;  // every run starts a SETUPMN

  void SetUp() override {
    ASSERT_FALSE(root.path().empty());
    std::filesystem::create_directories(disk);
    std::filesystem::create_directories(driveC);
    std::filesystem::copy_file(SETUP_BINARY, program);
  }

  // Writes SETUPMN.ARV (and its further volumes) beside the program.
  void WriteDiskArchive(const std::vector<ArchiveEntry>& entries, ArchiveOptions options = {}) {
    const ArchiveResult result = WriteArchive((disk / "SETUPMN.ARV").string(), entries, options);
    ASSERT_TRUE(result.ok) << result.error;
  }

  ProgramRun Run(const std::vector<std::string>& arguments = {},
                 std::vector<std::string> settings = {}) {
    settings.push_back("SETUP_DRIVE_C=" + driveC.string());
    settings.push_back("SETUP_UI=text");
    settings.push_back("SETUP_TEST_OUT=" + seen.string());
    return RunProgram(program, arguments, settings);
  }

  // What the installer recorded: $0, its arguments, "pwd=" and its working directory.
  std::vector<std::string> Seen() const {
    const std::string text = ReadHostFile(seen);
    std::vector<std::string> fields;
    size_t start = 0;
    for (size_t end; (end = text.find('\0', start)) != std::string::npos; start = end + 1) {
      fields.push_back(text.substr(start, end - start));
    }
    return fields;
  }
  // The files that stood beside the installer while it ran.
  std::vector<std::string> FilesBesideInstaller() const {
    std::vector<std::string> names;
    const std::string text = ReadHostFile(seen.string() + ".files");
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
      names.push_back(text.substr(start, end - start));
    }
    return names;
  }

  // Whatever is left in C:\WINDOWS other than SYSTEM: the temporary directories of runs.
  std::vector<std::string> LeftInWindows() const {
    std::vector<std::string> left;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(driveC / "WINDOWS", ignored)) {
      if (entry.path().filename() != "SYSTEM") left.push_back(entry.path().filename().string());
    }
    return left;
  }

  // What a run shows in text mode: the progress window's text, then the message for the text of
  // an error code, if any.
  static constexpr const char* kProgressLine = "Starting setup, please wait.\n";
  static std::string MessageFor(const std::string& text) {
    return kProgressLine + ("Setup: Unable to start installer.\nError \"" + text + "\".\n");
  }

  uint32_t ProgramBlockOffset() const {
    const auto offsets = ConfigBlockOffsets(ReadHostBytes(program));
    return offsets.size() == 1 ? static_cast<uint32_t>(offsets[0]) : 0;
  }

  TempDir root;
  std::filesystem::path disk = root / "disk";
  std::filesystem::path driveC = root / "c";
  std::filesystem::path program = disk / "SETUP.EXE";
  std::filesystem::path seen = root / "seen";
};
