// Damage on a FAT image mapped onto its files: every cluster of every file and directory is
// compared with the sectors the source cannot give.
#include <algorithm>
#include <new>
#include <set>

#include "platform/dos.h"
#include "platform/dos/fat_volume.h"
#include "platform/dos/image_damage.h"

namespace dos {

namespace {

using detail::FatEntry;
using detail::FatGeometry;
using detail::FatVolume;

// Both ends of a run are inclusive. With 3..5 as the last run, adding 6..8 makes it 3..8, because
// 5 + 1 reaches 6; adding 7..8 starts a new run.
void AddRun(std::vector<Run>& runs, uint64_t first, uint64_t last) {
  if (!runs.empty() && runs.back().last + 1 >= first) {
    runs.back().last = std::max(runs.back().last, last);
    return;
  }
  runs.push_back({first, last});
}

// The parts of the runs that lie within first..last.
std::vector<Run> Within(const std::vector<Run>& bad, uint64_t first, uint64_t last) {
  std::vector<Run> out;
  for (const Run& run : bad) {
    if (run.last < first || run.first > last) continue;
    out.push_back({std::max(run.first, first), std::min(run.last, last)});
  }
  return out;
}

// The references point at what DescribeImageDamage holds, so a Walk must not outlive that call,
// and both lists of bad runs must be complete before the walk starts.
struct Walk {
  const FatVolume& volume;
  const std::vector<Run>& bad;       // sectors
  const std::vector<Run>& badBytes;  // of the disk: a sector cut short keeps its first bytes
  ImageDamage& out;
  std::set<uint32_t> seen;  // directories entered, by first cluster
};

// The damage of one file or directory whose data starts at `firstCluster`; `bytes` of it count
// (a directory: all its chain holds).
void Examine(Walk& walk, const std::string& path, bool directory, uint32_t firstCluster,
             uint32_t size) {
  const FatGeometry& g = walk.volume.geometry;
  DamagedEntry entry;
  entry.path = path;
  entry.directory = directory;
  entry.size = size;
  std::vector<uint32_t> clusters;
  // Rounds up: 1025 bytes in clusters of 1024 need 2. The cap below bounds the chain by the volume
  // even when the entry states a larger size.
  uint64_t needed =
      directory ? g.clusterCount : (uint64_t{size} + g.clusterBytes - 1) / g.clusterBytes;
  needed = std::min<uint64_t>(needed, g.clusterCount);
  // On a broken chain, clusters still holds the part before the break, and that part is examined
  // below.
  const uint16_t chain =
      firstCluster == 0
          ? 0
          : detail::FollowChain(walk.volume, firstCluster, static_cast<uint32_t>(needed), clusters);
  const uint64_t sectorsPerCluster = g.sectorsPerCluster;
  const uint64_t dataSector = g.dataOffset / g.bytesPerSector;
  for (std::size_t i = 0; i < clusters.size(); ++i) {
    // Cluster numbers start at 2: with the data at sector 12 and 2 sectors a cluster, cluster 5
    // begins at 12 + 3 * 2 = 18.
    const uint64_t first = dataSector + uint64_t{clusters[i] - 2} * sectorsPerCluster;
    for (const Run& hit : Within(walk.bad, first, first + sectorsPerCluster - 1)) {
      AddRun(entry.clusters, clusters[i], clusters[i]);
      AddRun(entry.sectors, hit.first, hit.last);
    }
    const uint64_t start = first * g.bytesPerSector;
    for (const Run& hit : Within(walk.badBytes, start, start + g.clusterBytes - 1)) {
      // Positions within the file, with end exclusive. In the second 1024-byte cluster, a hit on
      // the upper 512 bytes gives 1536 to 2048; a file size of 1800 cuts the end to 1800, and a
      // hit wholly past the size is dropped.
      const uint64_t begin = i * uint64_t{g.clusterBytes} + (hit.first - start);
      uint64_t end = i * uint64_t{g.clusterBytes} + (hit.last + 1 - start);
      if (!directory) end = std::min<uint64_t>(end, size);
      if (begin < end) AddRun(entry.bytes, begin, end - 1);
    }
  }
  const uint64_t covered = clusters.size() * uint64_t{g.clusterBytes};
  // A chain that ends cleanly but too early counts as broken too, and the bytes it does not reach
  // form one run to the end of the file. A directory has no size to compare with, so its break
  // adds no bytes.
  if ((chain != 0 || (!directory && covered < size)) && firstCluster != 0) {
    entry.chainBroken = true;
    if (!directory && covered < size) AddRun(entry.bytes, covered, uint64_t{size} - 1);
  }
  if (!directory && firstCluster == 0 && size > 0) {  // data that no chain holds
    entry.chainBroken = true;
    AddRun(entry.bytes, 0, uint64_t{size} - 1);
  }
  // Damage confined to the unused tail of the last cluster leaves bytes empty, so it does not get
  // a file listed.
  if (!entry.bytes.empty() || entry.chainBroken) walk.out.entries.push_back(std::move(entry));
}

void Tree(Walk& walk, uint32_t directoryCluster, const std::string& prefix) {
  std::vector<FatEntry> entries;
  detail::ReadFatDirectory(walk.volume, directoryCluster, entries);  // what could be read of it
  for (const FatEntry& entry : entries) {
    if ((entry.attribute & detail::kVolumeLabel) != 0 || entry.name == "." || entry.name == "..") {
      continue;
    }
    const bool isDirectory = (entry.attribute & detail::kDirectoryBit) != 0;
    const std::string path = prefix + entry.name + (isDirectory ? "\\" : "");
    Examine(walk, path, isDirectory, entry.firstCluster, entry.size);
    // The set keeps a directory that links back to one already entered from recursing without end.
    // Cluster 0 is kept out because Tree would take it for the root.
    if (isDirectory && entry.firstCluster != 0 && walk.seen.insert(entry.firstCluster).second) {
      Tree(walk, entry.firstCluster, path);
    }
  }
}

}  // namespace

uint16_t DescribeImageDamage(const std::string& imageFile, ImageDamage& out) {
  out = ImageDamage{};
  std::unique_ptr<detail::SectorSource> source;
  if (uint16_t error = detail::OpenDiskImage(imageFile, source, detail::ContainerProblem())) {
    return error;
  }
  std::shared_ptr<FatVolume> volume;
  if (uint16_t error = detail::OpenFatVolume(std::move(source), volume)) return error;
  const FatGeometry& g = volume->geometry;
  out.sectorBytes = g.bytesPerSector;
  out.sectors = g.totalSectors;
  try {
    std::vector<Run> badBytes;
    for (const detail::ByteRange& range :
         volume->source->Unreadable(uint64_t{g.totalSectors} * g.bytesPerSector)) {
      if (range.end <= range.begin) continue;
      // Ranges exclude their end and runs include it: with 512-byte sectors, 1000 to 1500 becomes
      // sectors 1..2 and bytes 1000..1499. Empty ranges are skipped above, as end - 1 would wrap
      // at 0.
      AddRun(out.unreadable, range.begin / g.bytesPerSector, (range.end - 1) / g.bytesPerSector);
      AddRun(badBytes, range.begin, range.end - 1);
    }
    const uint64_t fatSector = g.fatOffset / g.bytesPerSector;
    const uint64_t rootSector = g.rootOffset / g.bytesPerSector;
    const uint64_t dataSector = g.dataOffset / g.bytesPerSector;
    // The boot area covers all reserved sectors and the FAT area all copies, so damage in one copy
    // is enough to name it.
    const struct {
      const char* name;
      uint64_t first, end;
    } areas[] = {{"boot sector", 0, fatSector},
                 {"FAT", fatSector, rootSector},
                 {"root directory", rootSector, dataSector}};
    for (const auto& area : areas) {
      if (area.end > area.first && !Within(out.unreadable, area.first, area.end - 1).empty())
        out.areas.push_back(area.name);
    }
    Walk walk{*volume, out.unreadable, badBytes, out, {}};
    Tree(walk, 0, "");
  } catch (const std::bad_alloc&) {
    // By now out may hold part of the result, so it counts just when 0 is returned.
    return kNotEnoughMemory;
  }
  return 0;
}

}  // namespace dos
