// The one interface every kind of drive implements, and the path walker they share.
//
// A mounted letter holds a Volume: the services find the drive once (Locate) and call through it,
// so none of them knows what kind of drive it talks to. A Volume resolves one component at a time
// (the walker in path_resolution.cpp does the rest: separators, "." and "..", links, the current
// directory), opens files as DriveFile objects, lists directories for the search, answers
// attributes, stamps and identities, and carries out or refuses every change.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/dos.h"
#include "platform/dos/fat_volume.h"

namespace dos::detail {

// A directory below a drive's root, as the names its components have on the drive.
using HostDirectory = std::vector<std::string>;

// The directories a walk has entered, from the root: their names, and each one's reference for
// its back end (a FAT directory's first cluster; unused on the host).
struct Trail {
  HostDirectory names;
  std::vector<uint64_t> refs;
};

enum class FinalLink { kFollow, kKeep };

// Where a DOS path leads on its drive.
struct Location {
  int drive = 0;
  HostDirectory parent;  // directory that holds the final entry
  std::string name;      // the final entry's name on the drive; empty for the drive's root itself
  std::string dosName;   // the final component as the caller wrote it
  bool exists = false;
  bool isDirectory = false;
  bool isLink = false;  // final entry is a symlink that was kept (FinalLink::kKeep)
  bool trailingSeparator = false;
  uint64_t ref = 0;  // the back end's reference of the entry (see Trail)
  // Each back end's own record of the entry, read only by the back end that filled it.
  struct stat info {};  // host tree (lstat when isLink)
  FatEntry fat;         // FAT volume
};

bool IsRoot(const Location& location);

// A search's match, in the form FindFirst hands out.
struct Found {
  uint8_t attribute;
  uint16_t time, date;
  uint32_t size;
  char name[13];
};

// The pieces of a search the back ends share: the pattern as DOS's 11-character field pair, and
// which attributes a mask lets through.
void ToFields(std::string_view name, char fields[11]);
bool Matches(std::string_view name, const char pattern[11]);
bool MaskAllows(uint8_t attribute, uint8_t mask);
// 0 when a search's last component can name entries; else 3 (none at all) or 18.
uint16_t PatternError(const std::string& last);

enum Access : uint8_t { kRead = 1, kWrite = 2 };

// Who an open file is, for the sharing rules: two handles conflict only on equal identities.
struct FileIdentity {
  uint64_t device = 0, inode = 0, part = 0;
  bool operator==(const FileIdentity&) const = default;
};

// A file opened on some drive. Counts and positions as the DOS functions take them.
class DriveFile {
 public:
  virtual ~DriveFile() = default;  // closes; a file written to is marked for archiving first
  virtual FileIdentity Identity() const = 0;
  virtual Reply Read(void* buffer, uint16_t count) = 0;
  virtual Reply Write(const void* buffer, uint16_t count) = 0;  // 0 bytes: cut at the position
  virtual Reply Seek(int32_t offset, uint8_t origin) = 0;
  virtual Reply GetStamp() = 0;  // date << 16 | time
  virtual Reply SetStamp(uint16_t date, uint16_t time) = 0;
  // Makes a file just created empty, with the attributes asked for: 0 or an error number.
  virtual uint16_t StartEmpty(uint16_t attributes) = 0;
};

// One mounted drive's back end.
class Volume {
 public:
  virtual ~Volume() = default;

  // --- the walk ---
  // The trail of the drive's current directory (kept as names): 0 or 3 when it is gone.
  virtual uint16_t Enter(const HostDirectory& current, Trail& out) = 0;
  // Looks one component up in the directory at the end of `trail`: a DOS component by the
  // drive's rules, or with exactName a name on the drive exactly. Fills name, exists,
  // isDirectory, isLink (a symlink, not followed), ref and the back end's record; a missing entry
  // is no error. Errors end the walk: 3 the directory cannot be read, 30 a damaged one.
  virtual uint16_t LookUp(const Trail& trail, const std::string& component, bool exactName,
                          Location& out) = 0;
  // Where the link `name` in the trail's directory leads, with '/' separators; fromRoot when the
  // text starts at the drive's root. 5 when it cannot be read or leads outside the drive.
  virtual uint16_t LinkTarget(const Trail& trail, const std::string& name, std::string& target,
                              bool& fromRoot) = 0;
  // The directory at the end of `trail` as the final entry of a path (parent and name set).
  virtual uint16_t DescribeDirectory(const Trail& trail, Location& out) = 0;

  // --- reading ---
  virtual uint8_t Attributes(const Location& existing) = 0;
  virtual std::pair<uint64_t, uint64_t> Identity(const Location& existing) = 0;
  // The host path of an existing entry, or of one about to be created; none where no host file
  // stands for it.
  virtual std::optional<std::string> HostPath(const Location& existing) = 0;
  virtual std::optional<std::string> HostPathForCreate(const Location& location) = 0;
  // The entries of an existing directory that `last` matches (fields: its 11-character form)
  // and the mask lets through, in the order a listing shows them: 0, 3 or 18.
  virtual uint16_t Search(const Location& directory, const std::string& last, const char fields[11],
                          uint8_t mask, std::vector<Found>& out) = 0;

  // --- files ---
  // Opens an existing entry (Access bits): 0, or 5 and the like.
  virtual uint16_t Open(const Location& existing, uint8_t access,
                        std::unique_ptr<DriveFile>& out) = 0;
  // Opens the file a create names for reading and writing, making it when it is missing; it is
  // emptied only once the handle is granted (DriveFile::StartEmpty).
  virtual uint16_t Create(const Location& location, std::unique_ptr<DriveFile>& out) = 0;

  // --- changes (a drive that takes none refuses each with 5) ---
  virtual uint16_t Delete(const Location& existing) = 0;
  // Renames an existing entry to the DOS path `to` (17 on another drive).
  virtual uint16_t Rename(const Location& source, const char* to) = 0;
  virtual uint16_t MakeDirectory(const Location& location) = 0;
  virtual uint16_t RemoveDirectory(const Location& existing) = 0;
  virtual uint16_t SetAttributes(const Location& existing, uint8_t attributes) = 0;
};

// A drive that takes no change: every changing service is refused with 5 (a rename to another
// drive with 17, as DOS tells that first).
class ReadOnlyVolume : public Volume {
 public:
  uint16_t Create(const Location&, std::unique_ptr<DriveFile>&) override { return kAccessDenied; }
  uint16_t Delete(const Location&) override { return kAccessDenied; }
  uint16_t Rename(const Location& source, const char* to) override;
  uint16_t MakeDirectory(const Location&) override { return kAccessDenied; }
  uint16_t RemoveDirectory(const Location&) override { return kAccessDenied; }
  uint16_t SetAttributes(const Location&, uint8_t) override { return kAccessDenied; }
};

// --- the walker ---
// Resolves a DOS path. Errors: 15 unmounted or invalid drive, 3 a directory on the way is missing
// or invalid, 5 a symlink leads outside the drive or loops, 30 a damaged directory. A missing or
// invalid final entry is no error: `exists` stays false (and `dosName` tells why it cannot be
// created, if it cannot).
uint16_t Locate(const char* dosPath, FinalLink finalLink, Location& out);
// Resolves one component inside `trail`: a DOS component by the lookup rules, or a name on the
// drive exactly.
uint16_t LocateIn(int drive, const Trail& trail, const std::string& component, bool exactName,
                  FinalLink finalLink, Location& out);
// The trail of an existing directory's own path, for LocateIn: the references of the
// directories above it are not kept in a Location, so a back end that needs them walks again.
Trail TrailOf(const Location& directory);
// Splits a DOS path into "X:" plus its directory part, and its last component, unresolved.
uint16_t SplitLastComponent(const char* dosPath, std::string& directoryPath,
                            std::string& lastComponent, int& driveIndex);
// The drive a DOS path names and the text after "X:"; 15 for an unmounted or invalid drive.
uint16_t SplitDrive(const char* dosPath, int& driveIndex, std::string_view& rest);

// --- kinds of drive ---
// A kind of drive. MountDrive tries the kinds that claim the host entry (by its stat, not
// lstat) in the order of the table in drive_kinds.cpp, until one mounts it; mount makes the
// volume or says why not (a DOS error number).
struct DriveKind {
  const char* name;
  bool image;  // a disk image rather than a host directory
  bool (*claims)(const struct stat& info);
  uint16_t (*mount)(const std::string& canonicalPath, std::unique_ptr<Volume>& out);
};
const std::vector<DriveKind>& DriveKinds();
// The kind of a drive that holds one file of a set (MountVolumeFile), outside the table.
const DriveKind& VolumeFileKind();

// The kinds there are, each in a file of its own.
uint16_t MountHostTree(const std::string& directory, std::unique_ptr<Volume>& out);
uint16_t MountFatImage(const std::string& imageFile, std::unique_ptr<Volume>& out);
// The drive of a FAT volume opened already (an image decoded once, to be described and read).
uint16_t MountFatVolume(std::shared_ptr<FatVolume> volume, std::unique_ptr<Volume>& out);
// Mounts `letter` on the drive of `imageFile` made already, as MountImage mounts the image: 0, or
// 15 no such letter, 2 no such file.
uint16_t MountImageVolume(char letter, const std::string& imageFile,
                          std::unique_ptr<Volume> volume);
// A drive whose root holds one file: the host file, under `name`.
uint16_t MountVolumeFile(const std::string& hostFile, const std::string& name,
                         std::unique_ptr<Volume>& out);
// An open host descriptor of a regular file as a DriveFile, which closes it from then on: 0, or
// 5 (not a regular file) and 8, when fd stays the caller's.
uint16_t HostFileOf(int fd, std::unique_ptr<DriveFile>& out);
// The identity HostFileOf gives the file `info` describes.
FileIdentity HostIdentity(const struct stat& info);

}  // namespace dos::detail
