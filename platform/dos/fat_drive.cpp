// A drive on a FAT12/FAT16 volume, read-only: components matched against the 8.3 names of the
// directory that holds them, files read through their cluster chains, every change refused with
// 5 once the path has been found, as for a read-only file (19, write-protected, is a number no
// caller tests for).
//
// A file's chain is followed once, at open, only as far as the recorded size needs; where it
// breaks (or the disk ends) reading stops with a read fault, so a damaged file is never padded
// with another file's clusters or garbage. Entries are listed in their order on the disk, and the
// root's volume label is found by a search for the label alone (mask 08h).
#include <algorithm>
#include <new>

#include "platform/dos/dos_internal.h"

namespace dos::detail {

namespace {

class FatFile final : public DriveFile {
 public:
  FatFile(std::shared_ptr<FatVolume> volume, const FatEntry& entry)
      : volume_(std::move(volume)),
        size_(entry.size),
        date_(entry.date),
        time_(entry.time),
        entryPosition_(entry.position) {}

  // Follows the chain as far as the size needs: 0 or 8.
  uint16_t FindClusters(uint32_t firstCluster) {
    const FatGeometry& g = volume_->geometry;
    const uint64_t needed = (uint64_t{size_} + g.clusterBytes - 1) / g.clusterBytes;
    try {
      // A size past the end of the data area cannot be covered by any chain: reads fail there.
      const uint32_t limit = static_cast<uint32_t>(std::min<uint64_t>(needed, g.clusterCount));
      FollowChain(*volume_, firstCluster, limit, clusters_);
    } catch (const std::bad_alloc&) {
      return kNotEnoughMemory;
    }
    return 0;
  }

  FileIdentity Identity() const override {
    const auto [device, inode] = volume_->source->Identity();
    return {device, inode, entryPosition_ + 1};
  }

  // Reads from the position; 30 when the damaged part of a chain is reached first.
  Reply Read(void* buffer, uint16_t count) override {
    const uint32_t clusterBytes = volume_->geometry.clusterBytes;
    auto* bytes = static_cast<uint8_t*>(buffer);
    uint32_t total = 0;
    while (total < count && position_ < size_) {
      const uint32_t index = position_ / clusterBytes;
      const uint32_t within = position_ % clusterBytes;
      const uint32_t piece =
          std::min({uint32_t{count} - total, clusterBytes - within, size_ - position_});
      bool sound = index < clusters_.size();
      if (sound) {
        const uint64_t offset =
            volume_->geometry.dataOffset + uint64_t{clusters_[index] - 2} * clusterBytes + within;
        sound = ReadImage(*volume_, offset, bytes + total, piece);
      }
      if (!sound) {
        if (total > 0) break;
        return Fail(kReadFault);
      }
      total += piece;
      position_ += piece;
    }
    return Succeed(total);
  }

  Reply Write(const void*, uint16_t) override { return Fail(kAccessDenied); }

  Reply Seek(int32_t offset, uint8_t origin) override {
    const int64_t base = origin == 0 ? 0 : origin == 1 ? position_ : size_;
    const int64_t position = base + offset;
    if (position < 0 || position > int64_t{UINT32_MAX}) return Fail(kInvalidFunction);
    position_ = static_cast<uint32_t>(position);
    return Succeed(position_);
  }

  Reply GetStamp() override { return Succeed(uint32_t{date_} << 16 | time_); }
  Reply SetStamp(uint16_t, uint16_t) override { return Fail(kAccessDenied); }
  uint16_t StartEmpty(uint16_t) override { return kAccessDenied; }

 private:
  std::shared_ptr<FatVolume> volume_;
  std::vector<uint32_t> clusters_;  // the sound part of its chain
  uint32_t size_ = 0;
  uint32_t position_ = 0;
  uint16_t date_ = 0, time_ = 0;
  uint64_t entryPosition_ = 0;  // its directory entry: the file's identity
};

class FatDrive final : public ReadOnlyVolume {
 public:
  explicit FatDrive(std::shared_ptr<FatVolume> volume) : volume_(std::move(volume)) {}

  // The current directory is kept by name; walk it again from the root.
  uint16_t Enter(const HostDirectory& current, Trail& out) override {
    out = Trail{};
    for (const std::string& name : current) {
      Location entry;
      if (uint16_t error = LookUp(out, name, false, entry)) return error;
      if (!entry.exists || !entry.isDirectory) return kPathNotFound;
      out.names.push_back(entry.name);
      out.refs.push_back(entry.ref);
    }
    return 0;
  }

  // The entry a component names: its 8.3 form, ignoring case.
  uint16_t LookUp(const Trail& trail, const std::string& component, bool exactName,
                  Location& out) override {
    const uint32_t cluster = trail.refs.empty() ? 0 : static_cast<uint32_t>(trail.refs.back());
    std::shared_ptr<const FatListing> listing;
    if (uint16_t error = ListFatDirectory(*volume_, cluster, listing)) return error;
    if (listing->error != 0) return listing->error;
    const FatEntry* found = nullptr;
    if (exactName) {
      for (const FatEntry& entry : listing->entries) {
        if ((entry.attribute & kVolumeLabel) != 0 || entry.name == "." || entry.name == "..") {
          continue;
        }
        if (entry.name == component) {
          found = &entry;
          break;
        }
      }
    } else if (const auto named = listing->byName.find(ShortName(component));
               named != listing->byName.end()) {
      found = &listing->entries[named->second];
    }
    if (found == nullptr) return 0;
    out.name = found->name;
    out.exists = true;
    out.isDirectory = (found->attribute & kDirectoryBit) != 0;
    out.ref = found->firstCluster;
    out.fat = *found;
    return 0;
  }

  uint16_t LinkTarget(const Trail&, const std::string&, std::string&, bool&) override {
    return kAccessDenied;  // a FAT volume holds no links
  }

  uint16_t DescribeDirectory(const Trail& trail, Location& out) override {
    out.parent = trail.names;
    out.name.clear();
    out.exists = true;
    out.isDirectory = true;
    if (trail.names.empty()) return 0;  // the root
    // The directory's own entry, from the directory that holds it.
    Trail above = trail;
    above.names.pop_back();
    above.refs.pop_back();
    Location entry;
    if (uint16_t error = LookUp(above, trail.names.back(), false, entry)) return error;
    if (!entry.exists) return kPathNotFound;
    out.parent = std::move(above.names);
    out.name = std::move(entry.name);
    out.ref = entry.ref;
    out.fat = std::move(entry.fat);
    return 0;
  }

  uint8_t Attributes(const Location& existing) override {
    return IsRoot(existing) ? kDirectoryBit : existing.fat.attribute;
  }

  std::pair<uint64_t, uint64_t> Identity(const Location& existing) override {
    const auto [device, inode] = volume_->source->Identity();
    // A directory is its first cluster (0, the root, also for entries that point there).
    const uint64_t which =
        existing.isDirectory ? existing.ref : (uint64_t{1} << 32) + existing.fat.position;
    return {inode ^ (device << 32), which};
  }

  std::optional<std::string> HostPath(const Location&) override { return std::nullopt; }
  std::optional<std::string> HostPathForCreate(const Location&) override { return std::nullopt; }

  uint16_t Search(const Location& directory, const std::string& last, const char fields[11],
                  uint8_t mask, std::vector<Found>& out) override {
    std::shared_ptr<const FatListing> listing;
    if (uint16_t error =
            ListFatDirectory(*volume_, static_cast<uint32_t>(directory.ref), listing)) {
      return error;
    }
    if (listing->error != 0) return listing->error;
    const std::vector<FatEntry>& entries = listing->entries;
    if (uint16_t error = PatternError(last)) return error;
    const bool labelOnly = mask == kVolumeLabel;
    const bool isRoot = IsRoot(directory);
    for (const FatEntry& entry : entries) {
      const bool label = (entry.attribute & kVolumeLabel) != 0;
      if (label != labelOnly || (label && !isRoot)) continue;
      if (!MaskAllows(entry.attribute, mask) || !Matches(entry.name, fields)) continue;
      Found one{};
      one.attribute = entry.attribute;
      one.time = entry.time;
      one.date = entry.date;
      one.size = entry.size;
      entry.name.copy(one.name, 12);
      out.push_back(one);
    }
    return 0;
  }

  uint16_t Open(const Location& existing, uint8_t access,
                std::unique_ptr<DriveFile>& out) override {
    if ((access & kWrite) != 0) return kAccessDenied;
    if (IsRoot(existing) || (existing.fat.attribute & (kDirectoryBit | kVolumeLabel)) != 0) {
      return kAccessDenied;
    }
    std::unique_ptr<FatFile> file(new (std::nothrow) FatFile(volume_, existing.fat));
    if (file == nullptr) return kNotEnoughMemory;
    if (uint16_t error = file->FindClusters(existing.fat.firstCluster)) return error;
    out = std::move(file);
    return 0;
  }

 private:
  std::shared_ptr<FatVolume> volume_;
};

}  // namespace

uint16_t MountFatImage(const std::string& imageFile, std::unique_ptr<Volume>& out) {
  std::unique_ptr<SectorSource> source;
  if (uint16_t error = OpenDiskImage(imageFile, source, ContainerProblem())) return error;
  std::shared_ptr<FatVolume> volume;
  if (uint16_t error = OpenFatVolume(std::move(source), volume)) return error;
  return MountFatVolume(std::move(volume), out);
}

uint16_t MountFatVolume(std::shared_ptr<FatVolume> volume, std::unique_ptr<Volume>& out) {
  out.reset(new (std::nothrow) FatDrive(std::move(volume)));
  return out == nullptr ? kNotEnoughMemory : 0;
}

}  // namespace dos::detail
