// The sectors a track-by-track container recorded, laid out as the disk a FAT volume reads:
// tracks in cylinder-then-head order, each track's sectors by their number. A sector a track
// lacks, one recorded without data or with a read error, and a track missing between others
// become bad ranges of the disk.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/dos/sector_source.h"

namespace dos::detail {

class TrackLayout {
 public:
  // Starts a track at its physical place; its sectors follow. "" or what is wrong.
  std::string BeginTrack(unsigned cylinder, unsigned head);
  // A sector of the current track: its data (size bytes), or none when `data` is null. A second
  // sector of the same number on a track is left out, unless the first was bad.
  std::string AddSector(unsigned number, uint32_t size, const uint8_t* data, bool bad);
  // The disk: "" or what is wrong (no sector at all, larger than a container may hold).
  std::string Build(DecodedDisk& out) const;

 private:
  struct Sector {
    uint32_t size = 0;
    bool bad = false;
    std::vector<uint8_t> data;
  };
  using Track = std::map<unsigned, Sector>;
  std::map<std::pair<unsigned, unsigned>, Track> tracks_;
  Track* current_ = nullptr;
  uint64_t total_ = 0;
};

}  // namespace dos::detail
