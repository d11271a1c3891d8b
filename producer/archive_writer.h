// Builds archives: a volume header, then per entry one block (or, across volumes, several pieces)
// of stored or compressed data. The first volume may begin behind other bytes of its file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "producer/encoder.h"

enum class EntryMethod : uint8_t {
  Default,  // the archive's method (ArchiveOptions::method)
  Store,
  Compress,
  Smaller,  // compressed when that makes it smaller, else stored
};

struct ArchiveEntry {
  std::string name;  // stored name, directory parts separated by backslashes; at most 255 bytes
  std::vector<uint8_t> data;
  uint8_t attributes = 0x20;  // DOS attribute byte
  uint32_t dateTime = 0;      // packed DOS date (high word) and time (low word)
  EntryMethod method = EntryMethod::Default;
};

inline constexpr int64_t kAppendToFile = -1;

struct ArchiveOptions {
  EntryMethod method = EntryMethod::Compress;
  EncodeLevel level = EncodeLevel::Fast;
  // Largest size of a volume file in bytes; in the first file the bytes before the archive
  // count too. 0: a single volume of any size.
  int64_t volumeSize = 0;
  // The first volume's size when it differs (it shares its disk with other files); 0: volumeSize.
  int64_t firstVolumeSize = 0;
  // Where the archive begins in the first file. The file's bytes before it are kept (zeros where
  // the file is shorter), everything from there on is replaced. kAppendToFile: at the end of the
  // existing file. To put an archive behind given bytes, write them first and append.
  int64_t startOffset = 0;
  // Told how many bytes of entry `entry` have been coded so far, a few times per megabyte.
  std::function<void(std::size_t entry, int64_t bytesDone)> progress;
};

// Where one piece went.
struct PieceLayout {
  std::size_t entry;     // index in the entries given
  uint16_t diskNumber;   // 1 for the first volume
  int64_t headerOffset;  // of its block header, in its volume file
  int32_t dataSize;
  uint32_t flags;
};

struct ArchiveResult {
  bool ok = false;
  std::string error;
  int64_t startOffset = 0;               // of the first volume's header in its file
  std::vector<std::string> volumePaths;  // first to last (empty for an in-memory build)
  std::vector<PieceLayout> pieces;       // in chain order
  std::vector<int64_t> unpackedSizes;    // per entry, in the order given
};

// An entry written while its bytes are read: everything of ArchiveEntry but the data.
struct StreamEntry {
  std::string name;
  uint8_t attributes = 0x20;
  uint32_t dateTime = 0;
  EntryMethod method = EntryMethod::Default;
};

// An entry taken over from another archive: its bytes as they were stored there, coded or not,
// which go in as they are.
struct CodedEntry {
  StreamEntry entry;  // the method is that of the bytes
  bool compressed = false;
  int64_t codedSize = 0;
  int64_t unpackedSize = 0;
  uint32_t crc = 0;  // of the coded bytes, as the archive keeps it
};

// The bytes of a StreamEntry, read front to back; a second time when the entry is stored.
class EntryReader {
 public:
  virtual ~EntryReader() = default;
  // Up to `room` bytes; `got` is 0 only at the end. False with `why`.
  virtual bool Read(uint8_t* into, std::size_t room, std::size_t& got, std::string& why) = 0;
  // Back to the first byte. False with `why`.
  virtual bool Rewind(std::string& why) = 0;
  // Asked once a pass has read to the end: false with `why` when the source changed since it was
  // opened, so that the bytes read may be part old and part new.
  virtual bool Unchanged(std::string& why) {
    (void)why;
    return true;
  }
};

// An entry read and coded ahead of its place in the archive, so that several can be coded at
// once (PrepareEntry) and placed one after the other (ArchiveStream::Place).
class PreparedEntry {
 public:
  PreparedEntry();
  ~PreparedEntry();
  PreparedEntry(PreparedEntry&&) noexcept;
  PreparedEntry& operator=(PreparedEntry&&) noexcept;
  // Whether Place reads the entry's source again (a stored entry is copied from it), so that its
  // reader must stay open until then.
  bool NeedsSource() const;
  // False when reading or coding it failed: placing it then fails with the reason.
  bool ok() const;

  struct Data;  // defined where it is used

 private:
  friend class ArchiveStream;
  friend void PrepareEntry(const ArchiveOptions&, const StreamEntry&, EntryReader&, std::size_t,
                           PreparedEntry&);
  std::unique_ptr<Data> data_;
};

// Reads and codes `entry` as ArchiveStream::Add would, as the entry numbered `index` (what
// options.progress is told). Shares nothing: several threads may prepare entries at once.
void PrepareEntry(const ArchiveOptions& options, const StreamEntry& entry, EntryReader& reader,
                  std::size_t index, PreparedEntry& prepared);

// Takes the volumes one after the other; false with `why` stops the archive.
class VolumeSink {
 public:
  virtual ~VolumeSink() = default;
  virtual bool BeginVolume(uint16_t diskNumber, std::string& why) = 0;
  virtual bool Append(const uint8_t* data, std::size_t size, std::string& why) = 0;
  // Replaces bytes already appended to the current volume; `offset` counts from its header.
  virtual bool Overwrite(int64_t offset, const uint8_t* data, std::size_t size,
                         std::string& why) = 0;
  // No more bytes for the current volume; `last` when no volume follows.
  virtual bool EndVolume(bool last, std::string& why) = 0;
};

// Writes an archive entry by entry into a sink, holding no more than a few megabytes of any
// entry: coded bytes beyond that wait in an unnamed temporary file, since the block header that
// precedes them carries their size and CRC. Gives the same bytes as BuildArchive.
class ArchiveStream {
 public:
  ArchiveStream(const ArchiveOptions& options, VolumeSink& sink);
  ~ArchiveStream();
  ArchiveStream(const ArchiveStream&) = delete;
  ArchiveStream& operator=(const ArchiveStream&) = delete;

  // False once anything failed; result().error says why.
  bool Add(const StreamEntry& entry, EntryReader& reader);
  // The same for an entry whose bytes are coded already; `coded` gives exactly codedSize bytes,
  // which must match the CRC.
  bool AddCoded(const CodedEntry& entry, EntryReader& coded);
  // Places an entry prepared from `reader` as the next one; the same as Add of it.
  bool Place(PreparedEntry& prepared, EntryReader& reader);
  // Ends the last volume; the result is complete once this returned true.
  bool Finish();
  const ArchiveResult& result() const { return result_; }

  struct State;  // defined where it is used

 private:
  // Marks the stream failed for good with the reason the state holds; false.
  bool Stopped();

  std::unique_ptr<State> state_;
  ArchiveResult result_;
};

// The archive's volumes in memory: volumes[0] starts with the first volume's header; its file
// offset (options.startOffset, which must not be kAppendToFile here) only counts against the
// volume size and goes into headerOffset.
ArchiveResult BuildArchive(const std::vector<ArchiveEntry>& entries, const ArchiveOptions& options,
                           std::vector<std::vector<uint8_t>>& volumes);

// Writes the archive to `path` and, for further volumes, to VolumePath(path, 2), ...
ArchiveResult WriteArchive(const std::string& path, const std::vector<ArchiveEntry>& entries,
                           const ArchiveOptions& options);

// The file of volume `diskNumber`: the path itself for 1, else the path with ".<number>" added.
std::string VolumePath(const std::string& firstPath, uint16_t diskNumber);

// The archive's CRC register over `size` bytes, preset 0xFFFFFFFF and not inverted at the end.
uint32_t ArchiveCrc(const uint8_t* data, std::size_t size);
// The same, continued from `crcRegister`.
uint32_t ArchiveCrcUpdate(uint32_t crcRegister, const uint8_t* data, std::size_t size);
