// Helpers for tests that start real programs: scripts, environment settings, waiting.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <time.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/windows/kernel.h"
#include "platform/windows/messages.h"
#include "support/temp_dir.h"

// Sets (or with nullopt removes) an environment variable for the life of the object.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      setenv(name, value->c_str(), 1);
    } else {
      unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

inline void WriteProgram(const std::filesystem::path& path, const std::string& content,
                         mode_t mode = 0644) {
  WriteHostFile(path, content);
  chmod(path.c_str(), mode);
}

// A script that records its $0, its arguments and its working directory, one NUL-terminated
// field each, in the file named by $SETUP_TEST_OUT, and then exits with $SETUP_TEST_EXIT.
inline const char* kRecordingScript =
    "#!/bin/sh\n"
    "{ printf '%s\\0' \"$0\" \"$@\"; printf 'pwd=%s\\0' \"$(pwd -P)\"; } > \"$SETUP_TEST_OUT\"\n"
    "exit \"${SETUP_TEST_EXIT:-0}\"\n";

inline std::vector<std::string> ReadFields(const std::filesystem::path& path) {
  const std::string text = ReadHostFile(path);
  std::vector<std::string> fields;
  size_t start = 0;
  for (size_t end; (end = text.find('\0', start)) != std::string::npos; start = end + 1) {
    fields.push_back(text.substr(start, end - start));
  }
  return fields;
}

inline double SecondsNow() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// Services the queue until the program of `instance` has ended; false after `limit` seconds.
inline bool WaitForEnd(HINSTANCE instance, double limit = 20) {
  const double deadline = SecondsNow() + limit;
  while (GetModuleHandle(instance) != 0) {
    if (SecondsNow() > deadline) return false;
    MSG message;
    PeekMessage(&message, 0, 0, 0, PM_REMOVE);
  }
  return true;
}
