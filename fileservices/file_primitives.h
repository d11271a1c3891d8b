// DOS file primitives, the adapters the archive reader uses, the further directory services, and
// the process-wide LastError word with its three disciplines:
//   clear first:        DosOpen DosCreate DosClose DosRead DosWrite DosSeek (and the adapters)
//   set only on failure: DosDelete DosRename
//   always write:       DosFindFirst DosFindNext DosMakeDir DosRemoveDir DosChangeDir
//                       DosSetAttributes DosSetFileTime
#pragma once

#include <cstdint>
#include <string_view>

// DOS error number of the last service that touched it; 0 for success.
extern int16_t LastError;

// DOS attribute byte.
enum FileAttribute : uint8_t {
  kAttrReadOnly = 0x01,
  kAttrHidden = 0x02,
  kAttrSystem = 0x04,
  kAttrVolumeLabel = 0x08,
  kAttrDirectory = 0x10,
  kAttrArchive = 0x20,
};

// The DOS find record (43 bytes).
#pragma pack(push, 1)
struct SearchRecord {
  uint8_t searchState[21];
  uint8_t attribute;
  uint32_t dateTime;  // packed: date in the high word, time in the low word
  uint32_t size;
  char name[13];
};
#pragma pack(pop)
static_assert(sizeof(SearchRecord) == 43);

// Primitives.
int16_t DosOpen(const char* path, uint16_t mode);                      // handle or -1
int16_t DosCreate(const char* path, uint16_t attributes);              // handle or -1; truncates
int16_t DosClose(int16_t handle);                                      // 0 or -1
int16_t DosRead(int16_t handle, void* buffer, uint16_t count);         // count or -1
int16_t DosWrite(int16_t handle, const void* buffer, uint16_t count);  // count or -1
int32_t DosSeek(int16_t handle, int32_t offset, uint8_t origin);       // position or -1
uint16_t DosDelete(const char* path);                                  // 0 or DOS error number
uint16_t DosRename(const char* oldPath, const char* newPath);          // 0 or DOS error number
bool IsDriveValid(char letter);

// Adapters: names as counted strings (cut to 255 characters), counts as 32-bit values.
int16_t FileOpen(std::string_view name, uint16_t mode);
int16_t FileCreate(std::string_view name);
int16_t FileClose(int16_t handle);
uint32_t FileRead(int16_t handle, void* buffer, uint32_t count);  // 65535 on failure
uint32_t FileWrite(int16_t handle, const void* buffer, uint32_t count);
int32_t FileSeek(int16_t handle, int32_t offset, uint8_t origin);

// Further services; outcome in LastError only.
void DosFindFirst(const char* pattern, uint8_t attributeMask, SearchRecord* record);
void DosFindNext(SearchRecord* record);
void DosMakeDir(const char* path);
void DosRemoveDir(const char* path);
void DosChangeDir(const char* path);
void DosSetAttributes(const char* path, uint8_t attributes);
void DosSetFileTime(int16_t handle, uint32_t dateTime);
