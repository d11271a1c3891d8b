#include "producer/encoder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "stream_decoding.h"

namespace producer_test {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes FromString(const std::string& s) {
  return Bytes(s.begin(), s.end());
}

Bytes Encode(const Bytes& data, EncodeLevel level) {
  Bytes out;
  EXPECT_TRUE(EncodeBuffer(data.data(), data.size(), level, out).ok);
  return out;
}

Bytes Text(std::size_t size, unsigned seed) {
  static const char* const kWords[] = {"#define ", "struct ", "int ",   "return ", "(void)",
                                       "\n    ",   "size_t ", "const ", "* ",      "/* x */",
                                       "if (",     "} ",      "{\n",    "_t;",     "\t"};
  std::mt19937 random(seed);
  Bytes s;
  while (s.size() < size) {
    for (const char* c = kWords[random() % 15]; *c != 0; ++c) s.push_back(static_cast<uint8_t>(*c));
  }
  s.resize(size);
  return s;
}

Bytes Noise(std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  Bytes s(size);
  for (uint8_t& b : s) b = static_cast<uint8_t>(random());
  return s;
}

Bytes HostFile(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

struct Case {
  const char* name;
  Bytes data;
};

std::vector<Case> RoundTripCases() {
  Bytes ownProgram = HostFile("/proc/self/exe");
  ownProgram.resize(std::min<std::size_t>(ownProgram.size(), 300000));
  Bytes everyByte(256 * 3);
  for (std::size_t i = 0; i < everyByte.size(); ++i) everyByte[i] = static_cast<uint8_t>(i);
  // Strings that agree in all but their last byte before the longest match: the best level's
  // trees grow as deep as they can, and equal strings of a full match length replace each other.
  Bytes nearlyEqual;
  for (unsigned i = 0; i < 6000; ++i) {
    nearlyEqual.insert(nearlyEqual.end(), 31 - i % 7, 'q');
    nearlyEqual.push_back(static_cast<uint8_t>(i * 37));
  }
  return {
      {"Empty", {}},
      {"OneByte", {0x41}},
      {"TwoBytes", {0x20, 0x20}},
      {"Text", Text(200000, 1)},
      {"Binary", ownProgram},
      // Mostly literals: far more than the 32,481 updates after which the tree is rebuilt.
      {"Random", Noise(100000, 2)},
      {"EveryByteValue", everyByte},
      {"LongRunOfZeros", Bytes(300000, 0)},
      {"LongRunOfSpaces", Bytes(70000, ' ')},
      {"RunsBetweenNoise",
       Concat({Noise(5000, 3), Bytes(9000, 'a'), Noise(3000, 4), Bytes(4096, 'b'), Noise(100, 5)})},
      // Each byte repeats 4097 bytes later: just out of reach, but the tail of a copy is in reach.
      {"RepeatAtWindowEdge", Concat({Noise(4097, 6), Noise(4097, 6)})},
      {"LeadingSpaces",
       Concat({Bytes(40, ' '), FromString("text after spaces\n"), Bytes(7, ' '), FromString("x")})},
      {"TextWithNoiseTail", Concat({Text(50000, 7), Noise(50000, 8)})},
      {"NearlyEqualStrings", nearlyEqual},
  };
}

class EncoderRoundTrip : public ::testing::TestWithParam<EncodeLevel> {};

TEST_P(EncoderRoundTrip, DecodesToTheInputAndEndsOnTheLastByte) {
  for (const Case& c : RoundTripCases()) {
    SCOPED_TRACE(c.name);
    const Bytes stream = Encode(c.data, GetParam());
    const Decoded d = DecodeStream(stream);
    ASSERT_TRUE(d.finished);
    // The end code's last bit lies in the last byte: no padding byte beyond it.
    EXPECT_EQ(d.inputUsed, stream.size());
    EXPECT_TRUE(d.bytes == c.data) << "decoded " << d.bytes.size() << " of " << c.data.size();
  }
}

TEST_P(EncoderRoundTrip, SmallPiecesOfInputAndOutputDecodeTheSame) {
  const Bytes data = Concat({Text(20000, 9), Noise(3000, 10), Bytes(500, ' ')});
  const Bytes stream = Encode(data, GetParam());
  const Decoded d = DecodeStream(stream, 1, 1);
  ASSERT_TRUE(d.finished);
  EXPECT_EQ(d.inputUsed, stream.size());
  EXPECT_TRUE(d.bytes == data);
}

TEST_P(EncoderRoundTrip, OutputDoesNotDependOnHowTheInputIsHandedOver) {
  const Bytes data = Concat({Text(30000, 11), Noise(9000, 12), Bytes(6000, 0), Text(9000, 13)});
  const Bytes whole = Encode(data, GetParam());
  EXPECT_TRUE(Encode(data, GetParam()) == whole) << "not deterministic";
  std::mt19937 random(14);
  for (std::size_t maxPiece : {1u, 7u, 100u, 5000u}) {
    SCOPED_TRACE(maxPiece);
    StreamEncoder* encoder = NewStreamEncoder(GetParam());
    ASSERT_NE(encoder, nullptr);
    Bytes pieces;
    for (std::size_t at = 0; at < data.size();) {
      const std::size_t n = std::min<std::size_t>(data.size() - at, 1 + random() % maxPiece);
      ASSERT_TRUE(EncodeMore(*encoder, data.data() + at, n, pieces).ok);
      at += n;
    }
    ASSERT_TRUE(EncodeFinish(*encoder, pieces).ok);
    EXPECT_FALSE(EncodeMore(*encoder, data.data(), 1, pieces).ok);
    EXPECT_FALSE(EncodeFinish(*encoder, pieces).ok);
    DeleteStreamEncoder(encoder);
    EXPECT_TRUE(pieces == whole);
  }
}

TEST_P(EncoderRoundTrip, CompressesWhatRepeats) {
  // Spaces are in the window from the start, so even the first ones cost a match.
  EXPECT_LE(Encode(Bytes(100, ' '), GetParam()).size(), 10u);
  EXPECT_LE(Encode(Bytes(300000, 0), GetParam()).size(), 300000u / 32 * 3);
  const Bytes text = Text(100000, 15);
  EXPECT_LT(Encode(text, GetParam()).size(), text.size() / 3);
  // Incompressible input grows by little: about one bit per byte for the literal code.
  const Bytes noise = Noise(100000, 16);
  EXPECT_LT(Encode(noise, GetParam()).size(), noise.size() * 115 / 100);
}

INSTANTIATE_TEST_SUITE_P(Levels, EncoderRoundTrip,
                         ::testing::Values(EncodeLevel::Fast, EncodeLevel::Best),
                         [](const auto& p) {
                           return p.param == EncodeLevel::Fast ? "Fast" : "Best";
                         });

// Streams whose bytes are known: each symbol's code in the initial model, matches into the
// spaces the window starts with, and a match that overlaps itself.
TEST(EncoderVectors, KnownStreams) {
  const struct {
    Bytes data;
    Bytes stream;
  } cases[] = {
      {{}, {0xC2}},
      {{0x41}, {0x03, 0xC2}},
      {Bytes(3, ' '), {0xC3, 0x00, 0x61, 0x00}},
      {Bytes(33, 'x'), {0x3A, 0x3A, 0x00, 0x61, 0x00}},
  };
  for (const auto& c : cases) {
    for (EncodeLevel level : {EncodeLevel::Fast, EncodeLevel::Best}) {
      EXPECT_TRUE(Encode(c.data, level) == c.stream) << c.data.size() << " bytes";
    }
  }
}

TEST(EncoderVectors, BestIsNoLargerThanFastOnText) {
  Bytes program = HostFile("/proc/self/exe");
  program.resize(std::min<std::size_t>(program.size(), 200000));
  const Bytes text = Concat({Text(100000, 17), program});
  EXPECT_LE(Encode(text, EncodeLevel::Best).size(), Encode(text, EncodeLevel::Fast).size());
}

}  // namespace
}  // namespace producer_test
