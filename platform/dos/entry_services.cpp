// Services on directory entries: delete, rename, make and remove directory, attributes. Each
// finds the path on its drive and leaves the rest to the drive, which carries the change out or
// refuses it.
#include "platform/dos/dos_internal.h"

namespace dos {

using namespace detail;

namespace {

Reply Answer(uint16_t error) {
  return error != 0 ? Fail(error) : Succeed(0);
}

Volume& VolumeOf(const Location& location) {
  return *DriveAt(location.drive).volume;
}

}  // namespace

Reply DeleteFile(const char* path) {
  Location location;
  if (uint16_t error = Locate(path, FinalLink::kKeep, location)) return Fail(error);
  if (!location.exists) return Fail(kFileNotFound);
  return Answer(VolumeOf(location).Delete(location));
}

Reply RenameFile(const char* from, const char* to) {
  Location source;
  if (uint16_t error = Locate(from, FinalLink::kKeep, source)) return Fail(error);
  if (!source.exists) return Fail(kFileNotFound);
  return Answer(VolumeOf(source).Rename(source, to));
}

Reply MakeDirectory(const char* path) {
  Location location;
  if (uint16_t error = Locate(path, FinalLink::kKeep, location)) return Fail(error);
  return Answer(VolumeOf(location).MakeDirectory(location));
}

Reply RemoveDirectory(const char* path) {
  Location location;
  if (uint16_t error = Locate(path, FinalLink::kKeep, location)) return Fail(error);
  if (!location.exists) return Fail(kPathNotFound);
  return Answer(VolumeOf(location).RemoveDirectory(location));
}

Reply GetAttributes(const char* path) {
  Location location;
  if (uint16_t error = Locate(path, FinalLink::kFollow, location)) return Fail(error);
  if (!location.exists) return Fail(kFileNotFound);
  return Succeed(VolumeOf(location).Attributes(location));
}

Reply SetAttributes(const char* path, uint8_t attributes) {
  Location location;
  if (uint16_t error = Locate(path, FinalLink::kFollow, location)) return Fail(error);
  if (!location.exists) return Fail(kFileNotFound);
  return Answer(VolumeOf(location).SetAttributes(location, attributes));
}

std::optional<std::pair<uint64_t, uint64_t>> EntryIdentity(const char* dosPath) {
  Location location;
  if (Locate(dosPath, FinalLink::kFollow, location) != 0 || !location.exists) return std::nullopt;
  return VolumeOf(location).Identity(location);
}

std::optional<std::string> LongName(const char* dosPath) {
  Location location;
  if (Locate(dosPath, FinalLink::kFollow, location) != 0 || !location.exists) return std::nullopt;
  // Only a FAT volume fills its record of the entry; elsewhere the long name stays empty.
  if (location.fat.longName.empty()) return std::nullopt;
  return location.fat.longName;
}

}  // namespace dos
