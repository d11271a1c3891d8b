#include "producer/archive_writer.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <new>
#include <system_error>

#include "archive/crc32.h"
#include "archive/headers.h"
#include "producer/header_bytes.h"

namespace {

constexpr int64_t kMaxFilePosition = std::numeric_limits<int32_t>::max();
constexpr std::size_t kMaxNameLength = 255;
constexpr std::size_t kProgressStep = 256 * 1024;

ArchiveResult Failure(std::string why) {
  ArchiveResult r;
  r.error = std::move(why);
  return r;
}

// Placement of blocks into volumes of a limited size.
struct VolumeBuilder {
  std::vector<std::vector<uint8_t>>& volumes;
  int64_t firstOffset;  // file offset of the first volume's header
  int64_t volumeSize;   // 0: unlimited
  std::size_t blocksInVolume = 0;

  int64_t FileOffset() const {
    return (volumes.size() == 1 ? firstOffset : 0) + static_cast<int64_t>(volumes.back().size());
  }
  int64_t Room() const {
    return volumeSize == 0 ? kMaxFilePosition - FileOffset() : volumeSize - FileOffset();
  }
  void StartVolume() {
    volumes.emplace_back();
    AppendArchiveHeader(volumes.back(),
                        MakeArchiveHeader(0, static_cast<uint16_t>(volumes.size())));
    blocksInVolume = 0;
  }
};

uint32_t PiecePosition(bool first, bool last) {
  if (first) return last ? PosOnly : PosFirst;
  return last ? PosLast : PosMiddle;
}

void SetVolumeFlags(std::vector<std::vector<uint8_t>>& volumes) {
  for (std::size_t i = 0; i < volumes.size(); ++i) {
    const uint32_t flags = PiecePosition(i == 0, i + 1 == volumes.size());
    for (int k = 0; k < 4; ++k) volumes[i][8 + k] = static_cast<uint8_t>(flags >> (8 * k));
  }
}

std::string SystemError(const std::string& what, const std::string& path) {
  return what + " " + path + ": " + std::strerror(errno);
}

// The compressed stream of an entry, fed in steps so that progress can be told.
EncodeResult EncodeEntry(const ArchiveEntry& entry, std::size_t index,
                         const ArchiveOptions& options, std::vector<uint8_t>& out) {
  if (!options.progress)
    return EncodeBuffer(entry.data.data(), entry.data.size(), options.level, out);
  StreamEncoder* encoder = NewStreamEncoder(options.level);
  if (encoder == nullptr) return {false, "out of memory"};
  EncodeResult result{true, {}};
  std::size_t done = 0;
  while (result.ok && done < entry.data.size()) {
    const std::size_t step = std::min(kProgressStep, entry.data.size() - done);
    result = EncodeMore(*encoder, entry.data.data() + done, step, out);
    done += step;
    if (result.ok) options.progress(index, static_cast<int64_t>(done));
  }
  if (result.ok) result = EncodeFinish(*encoder, out);
  DeleteStreamEncoder(encoder);
  return result;
}

bool WriteWhole(std::fstream& file, const std::vector<uint8_t>& bytes) {
  file.write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  file.flush();
  return static_cast<bool>(file);
}

}  // namespace

uint32_t ArchiveCrcUpdate(uint32_t crcRegister, const uint8_t* data, std::size_t size) {
  Crc32Update(crcRegister, data, size);
  return crcRegister;
}

uint32_t ArchiveCrc(const uint8_t* data, std::size_t size) {
  return ArchiveCrcUpdate(kCrcPreset, data, size);
}

std::string VolumePath(const std::string& firstPath, uint16_t diskNumber) {
  if (diskNumber <= 1) return firstPath;
  return firstPath + "." + std::to_string(diskNumber);
}

ArchiveResult BuildArchive(const std::vector<ArchiveEntry>& entries, const ArchiveOptions& options,
                           std::vector<std::vector<uint8_t>>& volumes) {
  volumes.clear();
  if (options.startOffset < 0 || options.startOffset > kMaxFilePosition - kArchiveHeaderSize) {
    return Failure("start offset out of range: " + std::to_string(options.startOffset));
  }
  if (options.volumeSize < 0 ||
      (options.volumeSize > 0 && options.volumeSize < options.startOffset + kArchiveHeaderSize)) {
    return Failure("volume size " + std::to_string(options.volumeSize) +
                   " leaves no room for the volume header");
  }
  try {
    ArchiveResult result;
    result.ok = true;
    result.startOffset = options.startOffset;
    VolumeBuilder vb{volumes, options.startOffset, std::min(options.volumeSize, kMaxFilePosition)};
    vb.StartVolume();
    std::vector<uint8_t> encoded;
    for (std::size_t index = 0; index < entries.size(); ++index) {
      const ArchiveEntry& entry = entries[index];
      if (entry.name.size() > kMaxNameLength) {
        return Failure("stored name longer than 255 bytes: " + entry.name);
      }
      if (entry.data.size() > static_cast<std::size_t>(kMaxFilePosition)) {
        return Failure("entry too large: " + entry.name);
      }
      const EntryMethod method =
          entry.method == EntryMethod::Default ? options.method : entry.method;
      const std::vector<uint8_t>* stored = &entry.data;
      uint32_t methodFlag = MethodStored;
      if (method == EntryMethod::Compress || method == EntryMethod::Smaller) {
        encoded.clear();
        const EncodeResult encodedResult = EncodeEntry(entry, index, options, encoded);
        if (!encodedResult.ok) return Failure(entry.name + ": " + encodedResult.error);
        if (method == EntryMethod::Compress || encoded.size() < entry.data.size()) {
          stored = &encoded;
          methodFlag = MethodCompressed;
        }
      } else if (options.progress) {
        options.progress(index, static_cast<int64_t>(entry.data.size()));
      }
      if (stored->size() > static_cast<std::size_t>(kMaxFilePosition)) {
        return Failure("entry too large: " + entry.name);
      }
      const uint32_t crc = ArchiveCrc(stored->data(), stored->size());
      const int64_t headerSize = kBlockHeaderFixedSize + static_cast<int64_t>(entry.name.size());
      const int64_t total = static_cast<int64_t>(stored->size());

      int64_t done = 0;
      bool first = true;
      for (;;) {
        const int64_t left = total - done;
        // A piece carries at least one byte, so an entry never leaves an empty piece behind.
        const int64_t need = headerSize + (left > 0 ? 1 : 0);
        if (vb.Room() < need) {
          if (options.volumeSize == 0) return Failure("archive larger than 2 GB");
          // The first volume may stay empty when what precedes it leaves too little room.
          if (vb.blocksInVolume == 0 && volumes.size() > 1) {
            return Failure("volume size " + std::to_string(options.volumeSize) +
                           " is too small for a piece of " + entry.name);
          }
          if (volumes.size() == 0xFFFF) return Failure("too many volumes");
          vb.StartVolume();
          continue;
        }
        const int64_t take = std::min(left, vb.Room() - headerSize);
        const bool last = take == left;
        const uint32_t flags = PiecePosition(first, last) | methodFlag;
        const int64_t offset = vb.FileOffset();
        AppendBlockHeader(volumes.back(),
                          MakeBlockHeader(entry.name, flags, static_cast<int32_t>(take),
                                          static_cast<int32_t>(entry.data.size()), entry.attributes,
                                          entry.dateTime, crc));
        volumes.back().insert(volumes.back().end(), stored->begin() + done,
                              stored->begin() + done + take);
        ++vb.blocksInVolume;
        result.pieces.push_back({index, static_cast<uint16_t>(volumes.size()), offset,
                                 static_cast<int32_t>(take), flags});
        done += take;
        first = false;
        if (last) break;
      }
    }
    SetVolumeFlags(volumes);
    return result;
  } catch (const std::bad_alloc&) {
    volumes.clear();
    return Failure("out of memory");
  }
}

ArchiveResult WriteArchive(const std::string& path, const std::vector<ArchiveEntry>& entries,
                           const ArchiveOptions& options) {
  namespace fs = std::filesystem;
  std::error_code ec;
  ArchiveOptions resolved = options;
  if (options.startOffset == kAppendToFile) {
    const bool exists = fs::exists(path, ec);
    resolved.startOffset = exists ? static_cast<int64_t>(fs::file_size(path, ec)) : 0;
    if (ec) return Failure("cannot read the size of " + path + ": " + ec.message());
  }
  std::vector<std::vector<uint8_t>> volumes;
  ArchiveResult result = BuildArchive(entries, resolved, volumes);
  if (!result.ok) return result;
  try {
    for (std::size_t i = 0; i < volumes.size(); ++i) {
      const std::string volumePath = VolumePath(path, static_cast<uint16_t>(i + 1));
      std::fstream file;
      if (i == 0 && resolved.startOffset > 0) {
        // Keep what precedes the archive: cut or zero-extend the file to the start offset.
        if (!fs::exists(volumePath, ec)) {
          std::ofstream create(volumePath, std::ios::binary);
          if (!create) return Failure(SystemError("cannot create", volumePath));
        }
        fs::resize_file(volumePath, static_cast<std::uintmax_t>(resolved.startOffset), ec);
        if (ec) return Failure("cannot resize " + volumePath + ": " + ec.message());
        file.open(volumePath, std::ios::binary | std::ios::in | std::ios::out);
        if (file) file.seekp(resolved.startOffset);
      } else {
        file.open(volumePath, std::ios::binary | std::ios::out | std::ios::trunc);
      }
      if (!file) return Failure(SystemError("cannot open", volumePath));
      if (!WriteWhole(file, volumes[i])) return Failure(SystemError("cannot write", volumePath));
      file.close();
      if (file.fail()) return Failure(SystemError("cannot write", volumePath));
      result.volumePaths.push_back(volumePath);
    }
  } catch (const std::bad_alloc&) {
    return Failure("out of memory");
  }
  return result;
}
