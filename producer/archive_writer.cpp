/*
 * Packs entries into an archive of one or more volumes, cutting an entry into pieces where a
 * volume runs full. A block header precedes its data yet holds the sizes and CRC, so PrepareEntry
 * first reads the whole entry, and Place then writes it from held coded bytes or a second reading
 * of the source. Add does both, while AddCoded takes bytes whose sizes and CRC the caller
 * supplies. The first failure stops the stream for good, and Finish must come last to mark the
 * final volume. BuildArchive runs this in memory for WriteArchive, which then writes the files.
 */
#include "producer/archive_writer.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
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

// Sizes go into the block headers as int32_t, so 2147483647 is the largest size or position taken;
// the limit also keeps the casts in PlaceEntry from overflowing.
constexpr int64_t kMaxFilePosition = std::numeric_limits<int32_t>::max();
constexpr std::size_t kMaxNameLength = 255;
constexpr std::size_t kProgressStep = 256 * 1024;

ArchiveResult Failure(std::string why) {
  ArchiveResult r;
  r.error = std::move(why);
  return r;
}

constexpr std::size_t kReadStep = kProgressStep;
// Coded bytes of one entry kept in memory; beyond this they go to a temporary file.
constexpr std::size_t kHeldInMemory = 4 << 20;

// Serves the pieces of an entry and the volumes of an archive alike: one alone is PosOnly, while
// three in a row are PosFirst, PosMiddle and PosLast.
uint32_t PiecePosition(bool first, bool last) {
  if (first) return last ? PosOnly : PosFirst;
  return last ? PosLast : PosMiddle;
}

std::string SystemError(const std::string& what, const std::string& path) {
  return what + " " + path + ": " + std::strerror(errno);
}

// The coded bytes of the entry in hand, until its block header can be written.
class HeldBytes {
 public:
  ~HeldBytes() { Close(); }
  void Clear() {
    Close();
    bytes_.clear();
    size_ = 0;
    crc_ = kCrcPreset;
  }
  // Size and CRC are counted first, wherever the bytes end up. With 3 MiB held, another 2 MiB
  // would pass the 4 MiB limit, so the 3 MiB move to the temporary file and the 2 MiB follow. From
  // then on even small additions go to the file, which keeps the order.
  bool Add(const uint8_t* data, std::size_t size, std::string& why) {
    crc_ = ArchiveCrcUpdate(crc_, data, size);
    size_ += static_cast<int64_t>(size);
    if (spill_ == nullptr && bytes_.size() + size <= kHeldInMemory) {
      bytes_.insert(bytes_.end(), data, data + size);
      return true;
    }
    if (spill_ == nullptr) {
      spill_ = std::tmpfile();
      if (spill_ == nullptr || !Put(bytes_.data(), bytes_.size())) {
        why =
            std::string("cannot hold the coded bytes in a temporary file: ") + std::strerror(errno);
        return false;
      }
      bytes_.clear();
    }
    if (!Put(data, size)) {
      why = std::string("cannot write a temporary file: ") + std::strerror(errno);
      return false;
    }
    return true;
  }
  int64_t Size() const { return size_; }
  uint32_t Crc() const { return crc_; }
  bool StartReading(std::string& why) {
    readAt_ = 0;
    // C requires a flush or a seek between writing a stream and reading it; the seek also returns
    // to the first byte.
    if (spill_ != nullptr && (std::fflush(spill_) != 0 || std::fseek(spill_, 0, SEEK_SET) != 0)) {
      why = std::string("cannot read a temporary file: ") + std::strerror(errno);
      return false;
    }
    return true;
  }
  // Gives the bytes in the order they were added. At the end got is 0 with a true result, so a
  // caller that expects more has to treat 0 as a failure itself.
  bool Read(uint8_t* into, std::size_t room, std::size_t& got, std::string& why) {
    if (spill_ == nullptr) {
      got = std::min(room, bytes_.size() - readAt_);
      if (got > 0) std::memcpy(into, bytes_.data() + readAt_, got);
      readAt_ += got;
      return true;
    }
    got = std::fread(into, 1, room, spill_);
    if (got == 0 && std::ferror(spill_)) {
      why = std::string("cannot read a temporary file: ") + std::strerror(errno);
      return false;
    }
    return true;
  }

 private:
  bool Put(const uint8_t* data, std::size_t size) {
    return std::fwrite(data, 1, size, spill_) == size;
  }
  void Close() {
    if (spill_ != nullptr) std::fclose(spill_);
    spill_ = nullptr;
  }
  std::vector<uint8_t> bytes_;
  std::FILE* spill_ = nullptr;
  std::size_t readAt_ = 0;
  int64_t size_ = 0;
  uint32_t crc_ = kCrcPreset;
};

class VectorReader : public EntryReader {
 public:
  explicit VectorReader(const std::vector<uint8_t>& bytes) : bytes_(bytes) {}
  bool Read(uint8_t* into, std::size_t room, std::size_t& got, std::string&) override {
    got = std::min(room, bytes_.size() - at_);
    if (got > 0) std::memcpy(into, bytes_.data() + at_, got);  // an empty entry has no data
    at_ += got;
    return true;
  }
  bool Rewind(std::string&) override {
    at_ = 0;
    return true;
  }

 private:
  const std::vector<uint8_t>& bytes_;
  std::size_t at_ = 0;
};

class VectorSink : public VolumeSink {
 public:
  explicit VectorSink(std::vector<std::vector<uint8_t>>& volumes) : volumes_(volumes) {}
  bool BeginVolume(uint16_t, std::string&) override {
    volumes_.emplace_back();
    return true;
  }
  bool Append(const uint8_t* data, std::size_t size, std::string&) override {
    volumes_.back().insert(volumes_.back().end(), data, data + size);
    return true;
  }
  bool Overwrite(int64_t offset, const uint8_t* data, std::size_t size, std::string&) override {
    std::memcpy(volumes_.back().data() + offset, data, size);
    return true;
  }
  bool EndVolume(bool, std::string&) override { return true; }

 private:
  std::vector<std::vector<uint8_t>>& volumes_;
};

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

// Disk 1 keeps the given name, and disk 3 of "a.bin" becomes "a.bin.3".
std::string VolumePath(const std::string& firstPath, uint16_t diskNumber) {
  if (diskNumber <= 1) return firstPath;
  return firstPath + "." + std::to_string(diskNumber);
}

struct ArchiveStream::State {
  State(const ArchiveOptions& o, VolumeSink& s) : options(o), sink(s) {}
  ArchiveOptions options;
  VolumeSink& sink;
  uint16_t volumeCount = 0;
  int64_t volumeLength = 0;  // bytes appended to the current volume
  std::size_t blocksInVolume = 0;
  std::size_t entryCount = 0;
  bool failed = false;
  std::vector<uint8_t> in;
  std::vector<uint8_t> coded;
  std::string why;

  // The first volume starts at startOffset within its file. With startOffset 1000 and 50 bytes
  // appended this gives 1050; in a later volume it would give 50.
  int64_t FileOffset() const { return (volumeCount == 1 ? options.startOffset : 0) + volumeLength; }
  // Limits count from the start of the file, so whatever precedes the archive uses up part of
  // volume 1. With a limit of 1000, startOffset 300 and 100 bytes appended, 600 remain. A size of
  // 0 leaves kMaxFilePosition as the limit, and firstVolumeSize applies to volume 1 alone.
  int64_t Room() const {
    const int64_t size = volumeCount == 1 && options.firstVolumeSize > 0 ? options.firstVolumeSize
                                                                         : options.volumeSize;
    const int64_t limit = std::min(size, kMaxFilePosition);
    return limit == 0 ? kMaxFilePosition - FileOffset() : limit - FileOffset();
  }
  bool Fail(std::string text) {
    why = std::move(text);
    return false;
  }
  bool Append(const uint8_t* data, std::size_t size) {
    volumeLength += static_cast<int64_t>(size);
    return sink.Append(data, size, why);
  }
  // Sets the position flags of the volume in hand and ends it.
  bool EndVolume(bool last) {
    // Whether a volume is the last is not known when it is begun, so its header goes out with
    // flags 0 and the four bytes at offset 8 are patched here, lowest byte first: flags 0x0102
    // would become 02 01 00 00.
    const uint32_t flags = PiecePosition(volumeCount == 1, last);
    uint8_t bytes[4];
    for (int k = 0; k < 4; ++k) bytes[k] = static_cast<uint8_t>(flags >> (8 * k));
    return sink.Overwrite(8, bytes, 4, why) && sink.EndVolume(last, why);
  }
  // Closes the volume in hand as not the last, then opens the next. The length is reset before the
  // header is appended, so the header counts towards volumeLength and takes from Room.
  bool StartVolume() {
    if (volumeCount > 0 && !EndVolume(false)) return false;
    ++volumeCount;
    volumeLength = 0;
    blocksInVolume = 0;
    if (!sink.BeginVolume(volumeCount, why)) return false;
    std::vector<uint8_t> header;
    AppendArchiveHeader(header, MakeArchiveHeader(0, volumeCount));
    return Append(header.data(), header.size());
  }
};

struct PreparedEntry::Data {
  StreamEntry entry;
  bool ok = false;
  std::string why;
  EntryMethod method = EntryMethod::Default;
  bool code = false;        // read through the encoder
  bool compressed = false;  // placed as coded, else stored from the source
  int64_t unpacked = 0;
  uint32_t plainCrc = kCrcPreset;
  HeldBytes held;
  // The read and coding buffers: the stream's own when it prepares, else ownBuffers.
  std::vector<uint8_t>* in = nullptr;
  std::vector<uint8_t>* coded = nullptr;
  std::vector<uint8_t> ownIn, ownCoded;

  bool Fail(std::string text) {
    why = std::move(text);
    return false;
  }
};

PreparedEntry::PreparedEntry() : data_(new Data) {}
PreparedEntry::~PreparedEntry() = default;
PreparedEntry::PreparedEntry(PreparedEntry&&) noexcept = default;
PreparedEntry& PreparedEntry::operator=(PreparedEntry&&) noexcept = default;

bool PreparedEntry::ok() const {
  return data_->ok;
}

bool PreparedEntry::NeedsSource() const {
  return data_->ok && !data_->compressed;
}

namespace {

// Where a piece's bytes come from: the held coded bytes or the entry's reader.
template <typename Pull>
bool PlaceEntry(ArchiveStream::State& s, ArchiveResult& result, const StreamEntry& entry,
                int64_t unpacked, int64_t total, uint32_t crc, uint32_t methodFlag, Pull pull) {
  // Each turn writes one piece, opens a volume and tries again, or fails. With 1000 bytes to
  // place, a header of 50 and 400 bytes of room in each volume, the pieces carry 350, 350 and 300
  // bytes and are flagged first, middle and last.
  const int64_t headerSize = kBlockHeaderFixedSize + static_cast<int64_t>(entry.name.size());
  int64_t done = 0;
  bool first = true;
  for (;;) {
    const int64_t left = total - done;
    // A piece carries at least one byte, so an entry never leaves an empty piece behind.
    const int64_t need = headerSize + (left > 0 ? 1 : 0);
    if (s.Room() < need) {
      if (s.options.volumeSize == 0) return s.Fail("archive larger than 2 GB");
      // The first volume may stay empty when what precedes it leaves too little room.
      if (s.blocksInVolume == 0 && s.volumeCount > 1) {
        s.why = "volume size " + std::to_string(s.options.volumeSize) +
                " is too small for a piece of " + entry.name;
        return false;
      }
      // volumeCount is 16 bits wide, and one more would wrap it to 0.
      if (s.volumeCount == 0xFFFF) return s.Fail("too many volumes");
      if (!s.StartVolume()) return false;
      continue;
    }
    // An empty entry has left 0, so take is 0 and the piece is at once the last: a header without
    // data.
    const int64_t take = std::min(left, s.Room() - headerSize);
    const bool last = take == left;
    const uint32_t flags = PiecePosition(first, last) | methodFlag;
    const int64_t offset = s.FileOffset();
    std::vector<uint8_t> header;
    // Each piece has its own data size but repeats the unpacked size and CRC of the whole entry.
    AppendBlockHeader(header, MakeBlockHeader(entry.name, flags, static_cast<int32_t>(take),
                                              static_cast<int32_t>(unpacked), entry.attributes,
                                              entry.dateTime, crc));
    if (!s.Append(header.data(), header.size())) return false;
    for (int64_t copied = 0; copied < take;) {
      const std::size_t room =
          static_cast<std::size_t>(std::min<int64_t>(take - copied, kReadStep));
      std::size_t got = 0;
      // The pull must deliver at least one byte or return false; a true result with got 0 could
      // keep this loop running forever.
      if (!pull(s.in.data(), room, got)) return false;
      if (!s.Append(s.in.data(), got)) return false;
      copied += static_cast<int64_t>(got);
    }
    ++s.blocksInVolume;
    // entryCount is still the index of this entry, as the callers raise it after placing. The
    // offset is that of the piece's header in the volume's file, startOffset included.
    result.pieces.push_back(
        {s.entryCount, s.volumeCount, offset, static_cast<int32_t>(take), flags});
    done += take;
    first = false;
    if (last) return true;
  }
}

// Reads the whole entry once, coding it unless it is to be stored, and notes the CRC of the
// plain bytes in case it is stored after all.
bool FirstPass(PreparedEntry::Data& p, const ArchiveOptions& options, EntryReader& reader,
               std::size_t index) {
  p.unpacked = 0;
  p.plainCrc = kCrcPreset;
  StreamEncoder* encoder = nullptr;
  if (p.code && (encoder = NewStreamEncoder(options.level)) == nullptr) {
    return p.Fail("out of memory");
  }
  std::unique_ptr<StreamEncoder, void (*)(StreamEncoder*)> owner(encoder, DeleteStreamEncoder);
  std::vector<uint8_t>& in = *p.in;
  std::vector<uint8_t>& coded = *p.coded;
  for (;;) {
    std::size_t got = 0;
    if (!reader.Read(in.data(), kReadStep, got, p.why)) return false;
    if (got == 0) break;
    p.unpacked += static_cast<int64_t>(got);
    if (p.unpacked > kMaxFilePosition) return p.Fail("entry too large: " + p.entry.name);
    p.plainCrc = ArchiveCrcUpdate(p.plainCrc, in.data(), got);
    if (p.code) {
      coded.clear();
      const EncodeResult r = EncodeMore(*encoder, in.data(), got, coded);
      if (!r.ok) return p.Fail(p.entry.name + ": " + r.error);
      if (!p.held.Add(coded.data(), coded.size(), p.why)) return false;
    }
    if (options.progress) options.progress(index, p.unpacked);
  }
  if (p.code) {
    coded.clear();
    const EncodeResult r = EncodeFinish(*encoder, coded);
    if (!r.ok) return p.Fail(p.entry.name + ": " + r.error);
    if (!p.held.Add(coded.data(), coded.size(), p.why)) return false;
  }
  // A stored entry is told once even when empty, as before any byte was read.
  if (p.unpacked == 0 && !p.code && options.progress) options.progress(index, 0);
  return true;
}

// FirstPass with the method settled and the change test made; false with p.why.
bool Prepare(PreparedEntry::Data& p, const ArchiveOptions& options, EntryReader& reader,
             std::size_t index) {
  p.method = p.entry.method == EntryMethod::Default ? options.method : p.entry.method;
  p.code = p.method == EntryMethod::Compress || p.method == EntryMethod::Smaller;
  if (p.entry.name.size() > kMaxNameLength) {
    return p.Fail("stored name longer than 255 bytes: " + p.entry.name);
  }
  if (!FirstPass(p, options, reader, index) || !reader.Unchanged(p.why)) return false;
  // Compress keeps the coded form even when it is larger; Smaller keeps it when it saves at least
  // one byte. For 100 plain bytes, 99 coded ones are kept, while 100 are dropped and the entry is
  // stored.
  p.compressed = p.code && (p.method == EntryMethod::Compress || p.held.Size() < p.unpacked);
  if (!p.compressed) p.held.Clear();
  return true;
}

}  // namespace

ArchiveStream::ArchiveStream(const ArchiveOptions& options, VolumeSink& sink)
    : state_(new State(options, sink)) {
  State& s = *state_;
  result_.ok = true;
  result_.startOffset = options.startOffset;
  if (options.startOffset < 0 || options.startOffset > kMaxFilePosition - kArchiveHeaderSize) {
    s.why = "start offset out of range: " + std::to_string(options.startOffset);
  } else if (const int64_t first =
                 options.firstVolumeSize > 0 ? options.firstVolumeSize : options.volumeSize;
             options.volumeSize < 0 || options.firstVolumeSize < 0 ||
             (first > 0 && first < options.startOffset + kArchiveHeaderSize)) {
    // The first volume's size includes the bytes before the archive: with startOffset 1000 a size
    // of 1000 is refused, whereas 0 stands for no limit and passes.
    s.why = "volume size " + std::to_string(first) + " leaves no room for the volume header";
  } else {
    // Success returns from inside the try. The other ways out have left their reason in why and
    // reach Stopped, so a stream that could not start refuses further entries and its result tells
    // the reason.
    try {
      s.in.resize(kReadStep);
      if (s.StartVolume()) return;
    } catch (const std::bad_alloc&) {
      s.why = "out of memory";
    }
  }
  Stopped();
}

// Copies why into the result and blocks later calls, so why must be set before. It returns false
// to let callers end with ok || Stopped().
bool ArchiveStream::Stopped() {
  state_->failed = true;
  result_.ok = false;
  result_.error = state_->why;
  return false;
}

ArchiveStream::~ArchiveStream() = default;

// Works without a stream, so entries can be prepared ahead and placed later. A failure is not
// returned but kept in prepared, where ok() shows it and Place turns it into the stream's failure.
void PrepareEntry(const ArchiveOptions& options, const StreamEntry& entry, EntryReader& reader,
                  std::size_t index, PreparedEntry& prepared) {
  PreparedEntry::Data& p = *prepared.data_;
  p.entry = entry;
  try {
    if (p.in == nullptr) {
      p.ownIn.resize(kReadStep);
      p.in = &p.ownIn;
      p.coded = &p.ownCoded;
    }
    p.ok = Prepare(p, options, reader, index);
  } catch (const std::bad_alloc&) {
    p.ok = p.Fail("out of memory");
  }
  if (!p.ok) p.held.Clear();
  // The read buffer is not needed for placing; a batch of prepared entries holds only its output.
  p.ownIn = {};
  p.ownCoded = {};
  p.in = p.coded = nullptr;
}

bool ArchiveStream::Add(const StreamEntry& entry, EntryReader& reader) {
  State& s = *state_;
  if (s.failed) return false;
  PreparedEntry prepared;
  // Lending the stream's buffers saves allocating a 256 KiB read buffer for each entry. Place uses
  // s.in again, but after the preparation is done with it.
  prepared.data_->in = &s.in;
  prepared.data_->coded = &s.coded;
  PrepareEntry(s.options, entry, reader, s.entryCount, prepared);
  return Place(prepared, reader);
}

bool ArchiveStream::Place(PreparedEntry& prepared, EntryReader& reader) {
  State& s = *state_;
  if (s.failed) return false;
  PreparedEntry::Data& p = *prepared.data_;
  const StreamEntry& entry = p.entry;
  bool ok = p.ok;
  if (!ok) s.why = p.why;
  try {
    if (ok && p.compressed) {
      // The plain size was limited in FirstPass, but the Compress method may keep a coded form
      // that is larger, so its size is tested as well.
      ok = p.held.Size() <= kMaxFilePosition ? p.held.StartReading(s.why)
                                             : s.Fail("entry too large: " + entry.name);
      ok = ok &&
           PlaceEntry(s, result_, entry, p.unpacked, p.held.Size(), p.held.Crc(), MethodCompressed,
                      [&s, &p](uint8_t* into, std::size_t room, std::size_t& got) {
                        if (!p.held.Read(into, room, got, s.why)) return false;
                        return got > 0 || s.Fail("a temporary file came back short");
                      });
    } else if (ok) {
      // Read again: the bytes must be the ones the CRC was taken of.
      uint32_t crc = kCrcPreset;
      int64_t read = 0;
      const int64_t unpacked = p.unpacked;
      const uint32_t plainCrc = p.plainCrc;
      ok = reader.Rewind(s.why) &&
           PlaceEntry(s, result_, entry, unpacked, unpacked, plainCrc, MethodStored,
                      [&](uint8_t* into, std::size_t room, std::size_t& got) {
                        if (!reader.Read(into, room, got, s.why)) return false;
                        crc = ArchiveCrcUpdate(crc, into, got);
                        read += static_cast<int64_t>(got);
                        // The CRC is compared when the last byte arrives. If 600 KiB come as 256,
                        // 256 and 88 KiB, the first two parts pass because read is below unpacked,
                        // and after the third the CRC must be equal. A got of 0 means that the
                        // source ended early.
                        if (got > 0 && (read < unpacked || crc == plainCrc)) return true;
                        // The source may know better what changed.
                        if (!reader.Unchanged(s.why)) return false;
                        return s.Fail(entry.name + ": changed while it was read");
                      }) &&
           reader.Unchanged(s.why);
    }
    if (ok) result_.unpackedSizes.push_back(p.unpacked);
  } catch (const std::bad_alloc&) {
    s.why = "out of memory";
    ok = false;
  }
  p.held.Clear();
  ++s.entryCount;
  return ok || Stopped();
}

// Places bytes that are already in their final form, without a first pass. The given sizes and CRC
// go into headers before the data is read, so the pull checks the data on its way, and a mismatch
// stops the stream after pieces have already reached the sink.
bool ArchiveStream::AddCoded(const CodedEntry& coded, EntryReader& reader) {
  State& s = *state_;
  if (s.failed) return false;
  const std::string& name = coded.entry.name;
  uint32_t crc = kCrcPreset;
  int64_t read = 0;
  bool ok = false;
  try {
    if (name.size() > kMaxNameLength) {
      s.why = "stored name longer than 255 bytes: " + name;
    } else if (coded.codedSize < 0 || coded.codedSize > kMaxFilePosition ||
               coded.unpackedSize < 0 || coded.unpackedSize > kMaxFilePosition) {
      s.why = "entry too large: " + name;
    } else {
      ok = PlaceEntry(s, result_, coded.entry, coded.unpackedSize, coded.codedSize, coded.crc,
                      coded.compressed ? MethodCompressed : MethodStored,
                      [&](uint8_t* into, std::size_t room, std::size_t& got) {
                        if (!reader.Read(into, room, got, s.why)) return false;
                        if (got == 0) return s.Fail(name + ": its data came back short");
                        crc = ArchiveCrcUpdate(crc, into, got);
                        read += static_cast<int64_t>(got);
                        if (s.options.progress) s.options.progress(s.entryCount, read);
                        // The CRC covers the bytes as they lie in the archive, coded or stored,
                        // and is compared once all have been read.
                        return read < coded.codedSize || crc == coded.crc ||
                               s.Fail(name + ": its data does not match its CRC");
                      });
      // With no data the pull is never called, so the CRC, still at kCrcPreset, is compared here.
      if (ok && coded.codedSize == 0 && crc != coded.crc) {
        ok = s.Fail(name + ": its data does not match its CRC");
      }
    }
    if (ok) result_.unpackedSizes.push_back(coded.unpackedSize);
  } catch (const std::bad_alloc&) {
    ok = s.Fail("out of memory");
  }
  ++s.entryCount;
  return ok || Stopped();
}

// Ends the last volume, which gives it PosLast, or PosOnly if there is just one. Setting failed
// blocks further calls, a second Finish included, while result_.ok stays true.
bool ArchiveStream::Finish() {
  State& s = *state_;
  if (s.failed) return false;
  if (!s.EndVolume(true)) return Stopped();
  s.failed = true;  // nothing more goes in
  return true;
}

ArchiveResult BuildArchive(const std::vector<ArchiveEntry>& entries, const ArchiveOptions& options,
                           std::vector<std::vector<uint8_t>>& volumes) {
  volumes.clear();
  VectorSink sink(volumes);
  ArchiveStream stream(options, sink);
  for (const ArchiveEntry& entry : entries) {
    VectorReader reader(entry.data);
    if (!stream.Add({entry.name, entry.attributes, entry.dateTime, entry.method}, reader)) break;
  }
  stream.Finish();
  ArchiveResult result = stream.result();
  // A failed run can leave unfinished volumes behind, the last with its flags still 0, so the
  // caller gets none.
  if (!result.ok) volumes.clear();
  return result;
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
  // The whole archive is built in memory first, so a failure in coding or splitting leaves the
  // files on disk as they were.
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
        // Opening for input as well keeps the contents; output alone would truncate the file and
        // lose what precedes the archive.
        file.open(volumePath, std::ios::binary | std::ios::in | std::ios::out);
        if (file) file.seekp(resolved.startOffset);
      } else {
        file.open(volumePath, std::ios::binary | std::ios::out | std::ios::trunc);
      }
      if (!file) return Failure(SystemError("cannot open", volumePath));
      if (!WriteWhole(file, volumes[i])) return Failure(SystemError("cannot write", volumePath));
      file.close();
      // Closing can still report a failed write, which the destructor would swallow.
      if (file.fail()) return Failure(SystemError("cannot write", volumePath));
      result.volumePaths.push_back(volumePath);
    }
  } catch (const std::bad_alloc&) {
    return Failure("out of memory");
  }
  return result;
}
