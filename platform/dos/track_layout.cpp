/*
 * Gathers sectors into maps ordered by place and number, then joins them into one disk image, with
 * zeros marked bad where something is missing. BeginTrack selects the track that later AddSector
 * calls fill, so it must come first. Build leaves the gathered sectors unchanged.
 */
#include "platform/dos/track_layout.h"

#include <algorithm>

namespace dos::detail {

std::string TrackLayout::BeginTrack(unsigned cylinder, unsigned head) {
  if (head > 1) return "head " + std::to_string(head) + " on a floppy";
  // This creates an empty track if the place is new, and resumes the old one otherwise. Map
  // elements do not move, so the pointer stays valid as tracks are added.
  current_ = &tracks_[{cylinder, head}];
  return {};
}

std::string TrackLayout::AddSector(unsigned number, uint32_t size, const uint8_t* data, bool bad) {
  if (current_ == nullptr) return "a sector before any track";
  // Repeated sectors count towards the limit even when they are then left out.
  total_ += size;
  if (total_ > kContainerLimit) return "more than 64 MiB of sectors";
  auto [at, added] = current_->try_emplace(number);
  // A bad first copy is replaced by the next one, even if that is bad too.
  if (!added && !at->second.bad) return {};
  Sector& sector = at->second;
  sector.size = size;
  sector.bad = bad || data == nullptr;
  sector.data.assign(size, 0);
  if (data != nullptr) std::copy(data, data + size, sector.data.begin());
  return {};
}

std::string TrackLayout::Build(DecodedDisk& out) const {
  out = DecodedDisk{};
  // The size of a track that is missing or empty: that of the first full track.
  uint64_t usualTrack = 0;
  uint32_t usualSector = 512;
  unsigned cylinders = 0, heads = 0;
  for (const auto& [place, track] : tracks_) {
    cylinders = std::max(cylinders, place.first + 1);
    heads = std::max(heads, place.second + 1);
    if (usualTrack == 0 && !track.empty()) {
      usualSector = track.begin()->second.size;
      // Sector numbers from 1 (or 0) to the highest.
      const unsigned first = std::min(1u, track.begin()->first);
      // Numbers 1 to 9 of 512 bytes give 4608. If the lowest number is 3, counting still starts at
      // 1, so 1 and 2 become gaps.
      usualTrack = uint64_t{track.rbegin()->first - first + 1} * usualSector;
    }
  }
  if (usualTrack == 0) return "no sector in the image";
  auto markBad = [&out](uint64_t begin, uint64_t end) {
    // Touching ranges are merged; as Build only appends, they stay in order.
    if (!out.bad.empty() && out.bad.back().end == begin) {
      out.bad.back().end = end;
    } else {
      out.bad.push_back({begin, end});
    }
  };
  for (unsigned cylinder = 0; cylinder < cylinders; ++cylinder) {
    for (unsigned head = 0; head < heads; ++head) {
      const auto found = tracks_.find({cylinder, head});
      if (found == tracks_.end() || found->second.empty()) {
        // Filled gaps are not in AddSector's total, so the limit is checked again before the disk
        // grows.
        if (out.bytes.size() + usualTrack > kContainerLimit) return "more than 64 MiB of sectors";
        markBad(out.bytes.size(), out.bytes.size() + usualTrack);
        out.bytes.resize(out.bytes.size() + usualTrack);
        continue;
      }
      const Track& track = found->second;
      const unsigned first = std::min(1u, track.begin()->first);
      // A missing sector's size is unknown, so it takes that of the track's lowest-numbered one.
      const uint32_t gapSize = track.begin()->second.size;
      for (unsigned number = first; number <= track.rbegin()->first; ++number) {
        const auto sector = track.find(number);
        const uint64_t at = out.bytes.size();
        const uint32_t size = sector == track.end() ? gapSize : sector->second.size;
        if (at + size > kContainerLimit) return "more than 64 MiB of sectors";
        if (sector == track.end()) {
          markBad(at, at + size);
          out.bytes.resize(at + size);
          continue;
        }
        // A sector read with an error keeps what was read, for whoever salvages it.
        if (sector->second.bad) markBad(at, at + size);
        out.bytes.insert(out.bytes.end(), sector->second.data.begin(), sector->second.data.end());
      }
    }
  }
  return {};
}

}  // namespace dos::detail
