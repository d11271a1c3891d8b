// Entries coded on several threads: the same volumes as one after the other, and the same first
// failure in the order given.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "producer/parallel_coding.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Keeps each volume in memory so that two runs can be compared byte for byte. Append and Overwrite
// work on the newest volume, so BeginVolume has to come before them.
struct Sink : VolumeSink {
  bool BeginVolume(uint16_t, std::string&) override {
    volumes.emplace_back();
    return true;
  }
  bool Append(const uint8_t* data, std::size_t size, std::string&) override {
    volumes.back().insert(volumes.back().end(), data, data + size);
    return true;
  }
  bool Overwrite(int64_t offset, const uint8_t* data, std::size_t size, std::string&) override {
    // Replaces bytes already appended and never grows the volume, so offset + size must stay
    // within it.
    std::copy_n(data, size, volumes.back().begin() + offset);
    return true;
  }
  bool EndVolume(bool, std::string&) override { return true; }
  std::vector<Bytes> volumes;
};

// Serves an entry from memory. It holds a reference to the bytes, so the Input they belong to must
// outlive the reader.
class MemoryReader : public EntryReader {
 public:
  MemoryReader(const Bytes& bytes, bool fails) : bytes_(bytes), fails_(fails) {}
  bool Read(uint8_t* into, std::size_t room, std::size_t& got, std::string& why) override {
    // The first Read succeeds and a later one fails, so the error strikes with part of the entry
    // already handed over. Rewind sets at_ to 0, after which one Read succeeds again.
    if (fails_ && at_ > 0) {
      why = "input/output error";
      return false;
    }
    // at_ never passes the size, so the subtraction cannot wrap; at the end got is 0 and the call
    // still succeeds.
    got = std::min(room, bytes_.size() - at_);
    std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(at_), got, into);
    at_ += got;
    return true;
  }
  bool Rewind(std::string&) override {
    at_ = 0;
    return true;
  }

 private:
  const Bytes& bytes_;
  bool fails_;
  std::size_t at_ = 0;
};

struct Input {
  std::string name;
  Bytes data;
  bool failsToRead = false;
  bool failsToOpen = false;
};

// x moves on only every eighth byte, so the output is runs of eight equal characters, which
// compress well. Unsigned arithmetic wraps, so a seed gives the same bytes on every run.
Bytes Text(std::size_t size, uint32_t seed) {
  static const char kWords[] = "disk setup archive entry volume of the copy ";
  Bytes out(size);
  uint32_t x = seed * 2654435761u + 1;
  for (std::size_t i = 0; i < size; ++i) {
    if (i % 8 == 0) x = x * 1103515245u + 12345;
    out[i] = static_cast<uint8_t>(kWords[(x >> 16) % (sizeof kWords - 1)]);
  }
  return out;
}

// x moves on for every byte and bits 23 to 30 are taken, which leaves little for a compressor to
// find.
Bytes Noise(std::size_t size, uint32_t seed) {
  Bytes out(size);
  uint32_t x = seed;
  for (uint8_t& b : out) {
    x = x * 1103515245u + 12345;
    b = static_cast<uint8_t>(x >> 23);
  }
  return out;
}

// Small texts from 20 to 26809 bytes, with three special entries among them, 93 in all. Each
// insertion lies behind the one before, so the special ones end up at exactly 10, 20 and 30; the
// failure test relies on LARGE.TXT being at 10.
std::vector<Input> Inputs() {
  std::vector<Input> inputs;
  for (uint32_t i = 0; i < 90; ++i) {
    inputs.push_back({"SMALL" + std::to_string(i) + ".TXT", Text(20 + i * 301, i)});
  }
  inputs.insert(inputs.begin() + 10, {"LARGE.TXT", Text(900000, 500)});
  inputs.insert(inputs.begin() + 20, {"NOISE.BIN", Noise(150000, 7)});
  inputs.insert(inputs.begin() + 30, {"EMPTY.TXT", {}});
  return inputs;
}

// A failure to open is kept in openWhy, apart from the stream's own error, because the stream is
// not told of it.
struct Outcome {
  std::vector<Bytes> volumes;
  bool ok = false;
  std::string error;
  std::string openWhy;
};

// Codes the inputs into memory and gathers all that can be compared. With threads 0 it calls Add
// in a plain loop, which gives the reference result; any other number, 1 included, goes through
// AddEntriesInParallel.
Outcome Code(const std::vector<Input>& inputs, unsigned threads, int64_t volumeSize) {
  Sink sink;
  ArchiveOptions options;
  options.method = EntryMethod::Smaller;
  options.volumeSize = volumeSize;
  ArchiveStream stream(options, sink);
  Outcome outcome;
  if (threads == 0) {  // one after the other, as Add does
    for (const Input& input : inputs) {
      if (input.failsToOpen) {
        outcome.openWhy = input.name + ": cannot be opened";
        break;
      }
      MemoryReader reader(input.data, input.failsToRead);
      // The reason for a failed Add is picked up from stream.result() below.
      if (!stream.Add({input.name, 0x20, 0, EntryMethod::Default}, reader)) break;
    }
  } else {
    std::vector<int64_t> sizes;
    for (const Input& input : inputs) sizes.push_back(static_cast<int64_t>(input.data.size()));
    // Finds the entry by its index alone and only reads inputs, so it does not depend on the order
    // of the calls.
    OpenEntry open = [&inputs](std::size_t i, StreamEntry& entry,
                               std::unique_ptr<EntryReader>& reader, std::string& why) {
      if (inputs[i].failsToOpen) {
        why = inputs[i].name + ": cannot be opened";
        return false;
      }
      entry = {inputs[i].name, 0x20, 0, EntryMethod::Default};
      reader = std::make_unique<MemoryReader>(inputs[i].data, inputs[i].failsToRead);
      return true;
    };
    outcome.openWhy = AddEntriesInParallel(stream, options, sizes, threads, open).openWhy;
  }
  // Skipped after a failed open, in both modes alike, so the volumes stay as the last entries left
  // them.
  if (outcome.openWhy.empty()) stream.Finish();
  outcome.volumes = sink.volumes;
  outcome.ok = stream.result().ok;
  outcome.error = stream.result().error;
  return outcome;
}

// The volumes are compared after failures too, so what was written before the failure has to match
// as well. EXPECT_TRUE keeps a mismatch from printing whole volumes.
void ExpectSame(const Outcome& one, const Outcome& other) {
  EXPECT_EQ(other.ok, one.ok);
  EXPECT_EQ(other.error, one.error);
  EXPECT_EQ(other.openWhy, one.openWhy);
  EXPECT_TRUE(other.volumes == one.volumes) << "the volumes differ";
}

TEST(ParallelCoding, TheSameVolumesWhateverTheThreads) {
  for (int64_t volumeSize : {int64_t{0}, int64_t{120000}}) {
    SCOPED_TRACE(volumeSize);
    const Outcome one = Code(Inputs(), 0, volumeSize);
    // Two runs failing alike would also count as the same, so the reference must succeed first.
    ASSERT_TRUE(one.ok) << one.error;
    for (unsigned threads : {1u, 2u, 5u}) {
      SCOPED_TRACE(threads);
      ExpectSame(one, Code(Inputs(), threads, volumeSize));
    }
  }
}

TEST(ParallelCoding, TheFirstFailureInTheOrderGivenIsTheOneTold) {
  const struct {
    const char* what;
    // Index into Inputs(): 10 is LARGE.TXT, while 40, 50 and 60 fall among the small texts.
    std::size_t at;
    bool read, open, longName;
  } cases[] = {
      {"a read fails in a batch of small entries", 40, true, false, false},
      {"a large entry's read fails", 10, true, false, false},
      {"an entry cannot be opened", 50, false, true, false},
      {"a name is too long", 60, false, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<Input> inputs = Inputs();
    inputs[c.at].failsToRead = c.read;
    inputs[c.at].failsToOpen = c.open;
    if (c.longName) inputs[c.at].name = std::string(300, 'N');
    // Later entries fail as well: they must not be the ones told.
    inputs[c.at + 3].failsToOpen = true;
    inputs[c.at + 5].failsToRead = true;
    const Outcome one = Code(inputs, 0, 0);
    // Makes sure the reference failed in one way or the other; an open failure shows in openWhy,
    // the others in ok.
    EXPECT_FALSE(one.ok && one.openWhy.empty());
    for (unsigned threads : {2u, 4u}) {
      SCOPED_TRACE(threads);
      ExpectSame(one, Code(inputs, threads, 0));
    }
  }
}

}  // namespace
