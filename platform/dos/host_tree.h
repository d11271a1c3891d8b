// A drive mounted on a host directory: names resolved by the lookup rules and the name index,
// every open confined below the drive's root, attributes in the mode bits and a user extended
// attribute, stamps from the modification time.
#pragma once

#include <string>

#include "platform/dos/dos_internal.h"

namespace dos::detail {

// openat below the drive's root that refuses every symlink and any escape.
int OpenBeneath(int rootFd, const std::string& relative, int flags, mode_t mode = 0);
std::string JoinRelative(const HostDirectory& directory, std::string_view name = {});
uint16_t ErrorFromErrno(int error);

class HostTree final : public Volume {
 public:
  HostTree(int rootFd, std::string rootPath) : rootFd_(rootFd), rootPath_(std::move(rootPath)) {}
  ~HostTree() override;
  HostTree(const HostTree&) = delete;
  HostTree& operator=(const HostTree&) = delete;

  uint16_t Enter(const HostDirectory& current, Trail& out) override;
  uint16_t LookUp(const Trail& trail, const std::string& component, bool exactName,
                  Location& out) override;
  uint16_t LinkTarget(const Trail& trail, const std::string& name, std::string& target,
                      bool& fromRoot) override;
  uint16_t DescribeDirectory(const Trail& trail, Location& out) override;

  uint8_t Attributes(const Location& existing) override;
  std::pair<uint64_t, uint64_t> Identity(const Location& existing) override;
  std::optional<std::string> HostPath(const Location& existing) override;
  std::optional<std::string> HostPathForCreate(const Location& location) override;
  uint16_t Search(const Location& directory, const std::string& last, const char fields[11],
                  uint8_t mask, std::vector<Found>& out) override;

  uint16_t Open(const Location& existing, uint8_t access, std::unique_ptr<DriveFile>& out) override;
  uint16_t Create(const Location& location, std::unique_ptr<DriveFile>& out) override;

  uint16_t Delete(const Location& existing) override;
  uint16_t Rename(const Location& source, const char* to) override;
  uint16_t MakeDirectory(const Location& location) override;
  uint16_t RemoveDirectory(const Location& existing) override;
  uint16_t SetAttributes(const Location& existing, uint8_t attributes) override;

 private:
  std::string PathOf(const Location& location) const;
  int OpenParent(const Location& location) const;
  Location DirectoryEntry(const Location& directory, bool parent);
  bool ListNames(const Location& directory, std::vector<std::string>& names);
  void Consider(const Location& entry, std::string_view dosName, uint8_t mask,
                std::vector<Found>& out);

  int rootFd_;            // O_PATH descriptor of the mount's root
  std::string rootPath_;  // canonical host path of the root, no trailing slash
};

}  // namespace dos::detail
