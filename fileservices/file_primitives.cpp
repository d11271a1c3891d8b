// DOS file primitives, their adapters and LastError.
//
// Names go to the DOS layer unchanged: on this host the OEM and Windows character sets are the
// same bytes, so the conversion of names for the directory services is the identity.
#include "fileservices/file_primitives.h"

#include <cstring>

#include "fileservices/path_helpers.h"
#include "platform/dos.h"

int16_t LastError = 0;

namespace {

constexpr std::size_t kDirectoryServiceName = 79;  // what the directory services pass on

// Success leaves LastError alone, which is why callers zero it first. The value is narrowed to a
// signed word: a count of 40000 returns as -25536, and FileRead and FileWrite cast it back to
// 40000.
int16_t HandleOrFailure(const dos::Reply& reply) {
  if (reply.ok) return static_cast<int16_t>(reply.value);
  LastError = static_cast<int16_t>(reply.error);
  return -1;
}

// Writes LastError on both outcomes, so callers need no clearing beforehand; the returned code
// tells the find functions whether there is data to copy.
uint16_t StoreOutcome(const dos::Reply& reply) {
  LastError = static_cast<int16_t>(reply.ok ? 0 : reply.error);
  return reply.ok ? 0 : reply.error;
}

// The name as a directory service receives it: at most 79 characters.
struct ServiceName {
  char text[kDirectoryServiceName + 1];
  // A null name becomes an empty string and a longer one is cut silently. Callers pass `text` from
  // a temporary, which lives until the end of the full expression and so outlasts the service
  // call.
  explicit ServiceName(const char* name) {
    std::size_t length = 0;
    if (name != nullptr) {
      while (length < kDirectoryServiceName && name[length] != '\0') ++length;
      std::memcpy(text, name, length);
    }
    text[length] = '\0';
  }
};

// A string_view need not end in a null character, so the DOS layer gets a terminated copy.
void CopyCounted(char (&buffer)[kPathLimit + 1], std::string_view name) {
  std::size_t length = name.size() < kPathLimit ? name.size() : kPathLimit;
  std::memcpy(buffer, name.data(), length);
  buffer[length] = '\0';
}

void FromFindData(const dos::FindData& data, SearchRecord* record) {
  // The search state goes back to the caller's record because DosFindNext resumes from it.
  std::memcpy(record->searchState, data.searchState, sizeof record->searchState);
  record->attribute = data.attribute;
  // Widened before the shift so that a date with its top bit set stays unsigned: date 0x8021 and
  // time 0x6000 give 0x80216000.
  record->dateTime = static_cast<uint32_t>(data.date) << 16 | data.time;
  record->size = data.size;
  std::memcpy(record->name, data.name, sizeof record->name);
  record->name[sizeof record->name - 1] = '\0';
}

}  // namespace

int16_t DosOpen(const char* path, uint16_t mode) {
  LastError = 0;
  return HandleOrFailure(dos::OpenFile(path, static_cast<uint8_t>(mode)));
}

int16_t DosCreate(const char* path, uint16_t attributes) {
  LastError = 0;
  return HandleOrFailure(dos::CreateFile(path, attributes));
}

int16_t DosClose(int16_t handle) {
  LastError = 0;
  return HandleOrFailure(dos::CloseFile(static_cast<uint16_t>(handle)));
}

int16_t DosRead(int16_t handle, void* buffer, uint16_t count) {
  LastError = 0;
  return HandleOrFailure(dos::ReadFile(static_cast<uint16_t>(handle), buffer, count));
}

int16_t DosWrite(int16_t handle, const void* buffer, uint16_t count) {
  LastError = 0;
  return HandleOrFailure(dos::WriteFile(static_cast<uint16_t>(handle), buffer, count));
}

// Does not go through HandleOrFailure, which would cut the position to 16 bits: 70000 would come
// back as 4464.
int32_t DosSeek(int16_t handle, int32_t offset, uint8_t origin) {
  LastError = 0;
  dos::Reply reply = dos::SeekFile(static_cast<uint16_t>(handle), offset, origin);
  if (reply.ok) return static_cast<int32_t>(reply.value);
  LastError = static_cast<int16_t>(reply.error);
  return -1;
}

// Success leaves LastError as it was, possibly holding an older error, so judge the outcome by the
// return value.
uint16_t DosDelete(const char* path) {
  dos::Reply reply = dos::DeleteFile(path);
  if (reply.ok) return 0;
  LastError = static_cast<int16_t>(reply.error);
  return reply.error;
}

uint16_t DosRename(const char* oldPath, const char* newPath) {
  dos::Reply reply = dos::RenameFile(oldPath, newPath);
  if (reply.ok) return 0;
  LastError = static_cast<int16_t>(reply.error);
  return reply.error;
}

// Probes by selecting the drive and reading back which one is current, then restores the
// remembered drive. Both 'C' and 'c' give drive 2. Other characters are not rejected beforehand:
// '1' wraps to 240 and is valid only if that drive reads back as selected.
bool IsDriveValid(char letter) {
  const auto byte = static_cast<int8_t>(letter);
  const auto drive = static_cast<uint8_t>(byte < 0x61 ? byte - 0x41 : byte - 0x61);
  const uint8_t remembered = dos::GetCurrentDrive();
  dos::SelectDrive(drive);
  const uint8_t selected = dos::GetCurrentDrive();
  dos::SelectDrive(remembered);
  return selected == drive;
}

int16_t FileOpen(std::string_view name, uint16_t mode) {
  char buffer[kPathLimit + 1];
  CopyCounted(buffer, name);
  return DosOpen(buffer, mode);
}

int16_t FileCreate(std::string_view name) {
  char buffer[kPathLimit + 1];
  CopyCounted(buffer, name);
  return DosCreate(buffer, 0);
}

int16_t FileClose(int16_t handle) {
  return DosClose(handle);
}

// The cast through 16 bits makes a failure 65535 rather than 4294967295, the value DecodePiece
// tests for. The count is cut to 16 bits as well, so a request for 65536 would ask for 0 bytes.
uint32_t FileRead(int16_t handle, void* buffer, uint32_t count) {
  return static_cast<uint16_t>(DosRead(handle, buffer, static_cast<uint16_t>(count)));
}

// A short write is returned as its count, not turned into a failure; the caller has to compare it
// with the count requested, as DecodeEntryData does.
uint32_t FileWrite(int16_t handle, const void* buffer, uint32_t count) {
  return static_cast<uint16_t>(DosWrite(handle, buffer, static_cast<uint16_t>(count)));
}

int32_t FileSeek(int16_t handle, int32_t offset, uint8_t origin) {
  return DosSeek(handle, offset, origin);
}

// The record is filled only on success and otherwise keeps its old contents. A null record is
// reported as an invalid function without starting a search.
void DosFindFirst(const char* pattern, uint8_t attributeMask, SearchRecord* record) {
  dos::FindData data{};
  dos::Reply reply = record == nullptr
                         ? dos::Reply{false, 0, dos::kInvalidFunction}
                         : dos::FindFirst(ServiceName(pattern).text, attributeMask, &data);
  if (StoreOutcome(reply) == 0) FromFindData(data, record);
}

// Needs the record of an earlier successful search with its searchState unchanged. A null record
// reports the end of the search, so a loop that runs until an error stops.
void DosFindNext(SearchRecord* record) {
  if (record == nullptr) {
    LastError = dos::kNoMoreFiles;
    return;
  }
  dos::FindData data{};
  std::memcpy(data.searchState, record->searchState, sizeof data.searchState);
  if (StoreOutcome(dos::FindNext(&data)) == 0) FromFindData(data, record);
}

void DosMakeDir(const char* path) {
  StoreOutcome(dos::MakeDirectory(ServiceName(path).text));
}

void DosRemoveDir(const char* path) {
  StoreOutcome(dos::RemoveDirectory(ServiceName(path).text));
}

// An empty or null path counts as success and changes nothing. With a drive prefix the drive is
// selected first and stays selected even if the directory change then fails.
void DosChangeDir(const char* path) {
  if (path == nullptr || path[0] == '\0') {
    LastError = 0;
    return;
  }
  if (path[1] == ':') {
    // Clearing bit 0x20 folds lower case to upper: 'd' (0x64) becomes 0x44, which gives drive 3.
    const auto drive = static_cast<uint8_t>((static_cast<uint8_t>(path[0]) & ~0x20) - 0x41);
    dos::SelectDrive(drive);
    if (dos::GetCurrentDrive() != drive) {
      LastError = dos::kInvalidDrive;
      return;
    }
    // A bare "D:" only switches the drive and leaves its current directory alone.
    if (path[2] == '\0') {
      LastError = 0;
      return;
    }
  }
  StoreOutcome(dos::ChangeDirectory(ServiceName(path).text));
}

void DosSetAttributes(const char* path, uint8_t attributes) {
  StoreOutcome(dos::SetAttributes(ServiceName(path).text, attributes));
}

// Takes the same packing as SearchRecord::dateTime, date in the high word, so a found file's stamp
// can be passed on unchanged.
void DosSetFileTime(int16_t handle, uint32_t dateTime) {
  StoreOutcome(dos::SetFileTime(static_cast<uint16_t>(handle),
                                static_cast<uint16_t>(dateTime >> 16),
                                static_cast<uint16_t>(dateTime)));
}
