// A temp directory mounted as drive T, and a ProgressCallback that records every call and
// answers as the test scripts it.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "archive/archive_access.h"
#include "platform/dos.h"
#include "support/temp_dir.h"

namespace testarchive {

struct Call {
  uint16_t code;
  uint16_t count;
  bool hasHeader;
  std::string name;  // of the header, when there is one
  std::string data;  // bytes of codes 2 and 3; the path of a disk request
};

struct CallbackScript {
  std::vector<Call> calls;
  // Code 4 with no header: the next disk, path and wanted number. Default: refused.
  std::function<bool(const char* path, uint16_t diskNumber)> onDisk;
  // Code 4 with a header: a short write, with the output handle that may be replaced.
  std::function<bool(int16_t* handle)> onShortWrite;
  // Codes 2 and 3: the answer, given the call's index among all calls so far.
  std::function<bool(const Call& call)> onData;

  std::vector<uint16_t> Codes() const {
    std::vector<uint16_t> codes;
    for (const Call& c : calls) codes.push_back(c.code);
    return codes;
  }
  std::vector<uint16_t> Counts(uint16_t code) const {
    std::vector<uint16_t> counts;
    for (const Call& c : calls) {
      if (c.code == code) counts.push_back(c.count);
    }
    return counts;
  }
};

inline CallbackScript* currentScript = nullptr;

inline bool RecordingCallback(const BlockHeader* header, uint16_t code, void* data, uint16_t count,
                              uint32_t /*user*/) {
  CallbackScript& script = *currentScript;
  Call call{code, count, header != nullptr, header != nullptr ? header->name : "", ""};
  if ((code == ProgressRead || code == ProgressOutput) && data != nullptr) {
    call.data.assign(static_cast<const char*>(data), count);
  }
  if (code == ProgressRetry && header == nullptr) call.data = static_cast<const char*>(data);
  script.calls.push_back(call);

  switch (code) {
    case ProgressRead:
    case ProgressOutput:
      return script.onData ? script.onData(call) : true;
    case ProgressRetry:
      if (header == nullptr) {
        return script.onDisk ? script.onDisk(static_cast<const char*>(data), count) : false;
      }
      return script.onShortWrite ? script.onShortWrite(static_cast<int16_t*>(data)) : false;
    default:
      return true;
  }
}

// Byte strings compared without printing megabytes on a mismatch.
inline ::testing::AssertionResult SameBytes(const std::string& actual,
                                            const std::string& expected) {
  if (actual == expected) return ::testing::AssertionSuccess();
  size_t at = 0;
  while (at < actual.size() && at < expected.size() && actual[at] == expected[at]) ++at;
  return ::testing::AssertionFailure() << "sizes " << actual.size() << " and " << expected.size()
                                       << ", first difference at " << at;
}

class ArchiveDrive : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dos::MountDrive('T', dir.str()));
    currentScript = &script;
  }
  void TearDown() override {
    currentScript = nullptr;
    dos::UnmountAll();
  }

  // Host file under the drive's directory (forward slashes for subdirectories).
  void Put(const std::string& name, const std::string& bytes) { WriteHostFile(dir / name, bytes); }
  // Files the system made, found by their DOS names on drive T ("sub/f.txt": T:\SUB\F.TXT).
  static std::string DosName(const std::string& name) {
    std::string path = "T:\\" + name;
    for (char& c : path) c = c == '/' ? '\\' : c;
    return path;
  }
  std::string Get(const std::string& name) {
    std::optional<std::string> host = dos::HostPath(DosName(name).c_str());
    return host ? ReadHostFile(*host) : std::string("<missing>");
  }
  bool Exists(const std::string& name) { return dos::HostPath(DosName(name).c_str()).has_value(); }
  std::filesystem::path Host(const std::string& name) {
    std::optional<std::string> host = dos::HostPath(DosName(name).c_str());
    return host ? std::filesystem::path(*host) : dir / "<missing>";
  }
  std::uintmax_t SizeOf(const std::string& name) {
    std::optional<std::string> host = dos::HostPath(DosName(name).c_str());
    return host ? std::filesystem::file_size(*host) : 0;
  }

  TempDir dir;
  CallbackScript script;
};

}  // namespace testarchive
