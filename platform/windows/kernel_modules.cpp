// Module records: the started programs and the processes found by name, each behind a selector
// whose first word reads "NE" for as long as the process lives.
#include <dirent.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/little_endian.h"
#include "platform/windows/kernel.h"
#include "platform/windows/kernel_tasks.h"

using namespace kernel_tasks;

namespace {

enum class SlotKind : uint8_t { kFree, kSelf, kChild, kFound };

struct ModuleRecord {
  uint8_t header[2] = {0, 0};  // "NE" while the process lives, 0 afterwards
  SlotKind kind = SlotKind::kFree;
  bool ended = false;
  int processId = 0;
  int endFd = -1;                    // pidfd of a live child, -1 otherwise
  unsigned long long startTime = 0;  // of a found process, to tell a reused process id
  int waitStatus = 0;
  bool statusKnown = false;
  char programPath[256] = {};  // a child's DOS program path
};

ModuleRecord records[kSlots] = {ModuleRecord{{'N', 'E'}, SlotKind::kSelf}};

// Puts a new record into a slot, letting go of what the old one held.
void Replace(ModuleRecord& slot, const ModuleRecord& record) {
  if (slot.endFd >= 0) close(slot.endFd);
  slot = record;
}

void MarkEnded(ModuleRecord& record) {
  record.ended = true;
  record.header[0] = record.header[1] = 0;
  if (record.endFd >= 0) {
    close(record.endFd);
    record.endFd = -1;
  }
}

// A process's state and start time from /proc/<pid>/stat; false when it is gone.
bool ReadProcessStat(int processId, char* state, unsigned long long* startTime, std::string* comm) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%d/stat", processId);
  FILE* file = std::fopen(path, "re");
  if (!file) return false;
  char text[1024];
  const size_t length = std::fread(text, 1, sizeof text - 1, file);
  std::fclose(file);
  text[length] = '\0';
  // The command name sits in parentheses and may itself hold blanks and parentheses.
  char* open = std::strchr(text, '(');
  char* close = std::strrchr(text, ')');
  if (!open || !close || close < open || close[1] == '\0') return false;
  if (comm) comm->assign(open + 1, close);
  *state = close[2];
  // Field 22 (starttime) is the 20th field after the state.
  const char* p = close + 2;
  for (int field = 3; field < 22 && *p; ++field) {
    p = std::strchr(p, ' ');
    if (!p) return false;
    ++p;
  }
  *startTime = std::strtoull(p, nullptr, 10);
  return true;
}

bool ProcessGone(char state) {
  return state == 'Z' || state == 'X' || state == 'x';
}

void Refresh(ModuleRecord& record) {
  if (record.ended) return;
  if (record.kind == SlotKind::kChild) {
    int status = 0;
    const pid_t reaped = waitpid(record.processId, &status, WNOHANG);
    if (reaped == record.processId) {
      record.waitStatus = status;
      record.statusKnown = true;
      MarkEnded(record);
    } else if (reaped < 0 && errno == ECHILD) {
      MarkEnded(record);  // reaped by someone else: the status is lost
    }
  } else if (record.kind == SlotKind::kFound) {
    char state = 0;
    unsigned long long startTime = 0;
    if (!ReadProcessStat(record.processId, &state, &startTime, nullptr) || ProcessGone(state) ||
        startTime != record.startTime) {
      MarkEnded(record);
    }
  }
}

int SlotOfModule(uint16_t selector) {
  if (selector < kModuleBase || (selector - kModuleBase) % 8 != 0) return -1;
  const int slot = (selector - kModuleBase) / 8;
  return slot < kSlots && records[slot].kind != SlotKind::kFree ? slot : -1;
}

int SlotOfInstance(uint16_t instance) {
  if (instance < kInstanceBase || (instance - kInstanceBase) % 8 != 0) return -1;
  const int slot = (instance - kInstanceBase) / 8;
  return slot < kSlots && records[slot].kind == SlotKind::kChild ? slot : -1;
}

uint16_t ModuleOfSlot(int slot) {
  return static_cast<uint16_t>(kModuleBase + 8 * slot);
}

// A slot that can be (re)used: a free one, else one whose process has ended (found processes
// before started programs, so a started program's status is kept the longest).
int FreeSlot() {
  for (int i = 1; i < kSlots; ++i) {
    if (records[i].kind == SlotKind::kFree) return i;
  }
  for (SlotKind kind : {SlotKind::kFound, SlotKind::kChild}) {
    for (int i = 1; i < kSlots; ++i) {
      if (records[i].kind != kind) continue;
      Refresh(records[i]);
      if (records[i].ended) return i;
    }
  }
  return -1;
}

// The base name of a path (either separator) without its extension, upper-cased.
std::string ModuleNameOf(std::string_view path) {
  const size_t slash = path.find_last_of("/\\");
  if (slash != std::string_view::npos) path.remove_prefix(slash + 1);
  const size_t dot = path.rfind('.');
  if (dot != std::string_view::npos && dot > 0) path = path.substr(0, dot);
  std::string name(path);
  for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return name;
}

// Whether one of the names a process goes by (its command name, the file its executable link
// names, its argv[0]) has `wanted` as its module name.
bool ProcessHasModuleName(int processId, const std::string& comm, const std::string& wanted) {
  // A command name of 15 characters may be cut short; it can then still match only itself.
  if (ModuleNameOf(comm) == wanted) return true;
  char path[64];
  char target[4096];
  std::snprintf(path, sizeof path, "/proc/%d/exe", processId);
  const ssize_t length = readlink(path, target, sizeof target - 1);
  if (length > 0) {
    std::string link(target, static_cast<size_t>(length));
    constexpr std::string_view kDeleted = " (deleted)";
    if (link.ends_with(kDeleted)) link.resize(link.size() - kDeleted.size());
    if (ModuleNameOf(link) == wanted) return true;
  }
  std::snprintf(path, sizeof path, "/proc/%d/cmdline", processId);
  if (FILE* file = std::fopen(path, "re")) {
    char first[4096];
    const size_t got = std::fread(first, 1, sizeof first - 1, file);
    std::fclose(file);
    first[got] = '\0';  // argv[0] ends at its own NUL
    if (got > 0 && ModuleNameOf(first) == wanted) return true;
  }
  return false;
}

}  // namespace

namespace kernel_tasks {

int ReserveChildSlot() {
  return FreeSlot();
}

HINSTANCE RecordChild(int slot, int processId, int endFd, const char* dosProgramPath) {
  ModuleRecord& record = records[slot];
  Replace(record, ModuleRecord{{'N', 'E'}, SlotKind::kChild, false, processId, endFd});
  std::snprintf(record.programPath, sizeof record.programPath, "%s", dosProgramPath);
  return static_cast<HINSTANCE>(kInstanceBase + 8 * slot);
}

const char* ChildProgramPath(uint16_t handle) {
  int slot = SlotOfInstance(handle);
  if (slot < 0) {
    slot = SlotOfModule(handle);
    if (slot < 0 || records[slot].kind != SlotKind::kChild) return nullptr;
  }
  return records[slot].programPath;
}

}  // namespace kernel_tasks

HMODULE GetModuleHandle(const char* moduleName) {
  if (!moduleName) return 0;
  const std::string wanted = ModuleNameOf(moduleName);
  if (wanted.empty()) return 0;
  char ownName[256];
  if (GetModuleFileName(CurrentInstance(), ownName, sizeof ownName) > 0 &&
      ModuleNameOf(ownName) == wanted) {
    return ModuleOfSlot(0);
  }
  DIR* proc = opendir("/proc");
  if (!proc) return 0;
  HMODULE found = 0;
  const int self = getpid();
  while (dirent* entry = readdir(proc)) {
    char* end = nullptr;
    const long id = std::strtol(entry->d_name, &end, 10);
    if (*end != '\0' || id <= 0 || id == self) continue;
    const int processId = static_cast<int>(id);
    char state = 0;
    unsigned long long startTime = 0;
    std::string comm;
    if (!ReadProcessStat(processId, &state, &startTime, &comm) || ProcessGone(state)) continue;
    if (!ProcessHasModuleName(processId, comm, wanted)) continue;
    // The process may already have a record: one of ours, or found before.
    for (int i = 1; i < kSlots && !found; ++i) {
      ModuleRecord& record = records[i];
      if (record.processId != processId || record.ended) continue;
      if (record.kind == SlotKind::kChild ||
          (record.kind == SlotKind::kFound && record.startTime == startTime)) {
        found = ModuleOfSlot(i);
      }
    }
    if (!found) {
      const int slot = FreeSlot();
      if (slot < 0) {
        found = kModuleBase - 8;  // loaded, but no record is left to describe it
      } else {
        ModuleRecord& record = records[slot];
        if (record.endFd >= 0) close(record.endFd);
        record = ModuleRecord{
            {'N', 'E'}, SlotKind::kFound, false, processId, -1, startTime, 0, false, {}};
        found = ModuleOfSlot(slot);
      }
    }
    break;
  }
  closedir(proc);
  return found;
}

HMODULE GetModuleHandle(HINSTANCE instance) {
  if (instance == CurrentInstance()) return ModuleOfSlot(0);
  const int slot = SlotOfInstance(instance);
  if (slot < 0) return 0;
  Refresh(records[slot]);
  return records[slot].ended ? 0 : ModuleOfSlot(slot);
}

bool IsSelectorReadable(uint16_t selector) {
  const int slot = SlotOfModule(selector);
  if (slot < 0) return false;
  Refresh(records[slot]);
  return true;
}

uint16_t ReadSelectorWord(uint16_t selector, uint16_t offset) {
  const int slot = SlotOfModule(selector);
  if (slot < 0 || offset > 0) return 0;
  Refresh(records[slot]);
  return little_endian::Read16(records[slot].header);
}

bool GetInstanceExit(HINSTANCE instance, InstanceExit* exit) {
  const int slot = SlotOfInstance(instance);
  if (slot < 0 || !exit) return false;
  ModuleRecord& record = records[slot];
  Refresh(record);
  *exit = InstanceExit{};
  exit->processId = record.processId;
  exit->ended = record.ended;
  if (record.ended && record.statusKnown) {
    if (WIFEXITED(record.waitStatus)) {
      exit->exited = true;
      exit->exitCode = WEXITSTATUS(record.waitStatus);
    } else if (WIFSIGNALED(record.waitStatus)) {
      exit->termSignal = WTERMSIG(record.waitStatus);
    }
  }
  return true;
}

int ChildEndFds(int* fds, int capacity) {
  int count = 0;
  for (int i = 1; i < kSlots && count < capacity; ++i) {
    const ModuleRecord& record = records[i];
    if (record.kind == SlotKind::kChild && !record.ended && record.endFd >= 0) {
      fds[count++] = record.endFd;
    }
  }
  return count;
}

bool UnwatchedChildRunning() {
  for (int i = 1; i < kSlots; ++i) {
    const ModuleRecord& record = records[i];
    if (record.kind == SlotKind::kChild && !record.ended && record.endFd < 0) return true;
  }
  return false;
}

void ReapEndedChildren() {
  for (int i = 1; i < kSlots; ++i) {
    if (records[i].kind == SlotKind::kChild) Refresh(records[i]);
  }
}
