/*
 * Tests a resumable decoder that takes compressed bytes and gives its output in pieces. Result 1
 * from DecodeChunk means that it stopped for input or room and keeps its place in the state; 0
 * means that the end code was reached. Expected data comes from hand-made streams, from data run
 * through test_stream::Encode, and from a straight-line decoder that also shows where a call has
 * to stop. DecodeInSteps does the feeding and draining for many tests; others call DecodeChunk
 * directly to watch positions, held output and activity.
 */
#include "decoder/chunk_decoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "decoder/test_stream.h"
#include "support/straight_line_decode.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Lets unique_ptr release the state through DeleteDecoderState, even when a fatal assertion leaves
// the test early.
struct StateDeleter {
  void operator()(DecoderState* s) const { DeleteDecoderState(s); }
};
using StatePtr = std::unique_ptr<DecoderState, StateDeleter>;

StatePtr NewState() {
  StatePtr state(NewDecoderState());
  EXPECT_NE(state, nullptr);
  return state;
}

Bytes B(std::initializer_list<int> values) {
  Bytes b;
  for (int v : values) b.push_back(static_cast<uint8_t>(v));
  return b;
}

std::string Str(const uint8_t* data, std::size_t size) {
  return std::string(reinterpret_cast<const char*>(data), size);
}

// What the straight-line loop makes of `stream`, stopping when it needs more input than given or
// more room than `outputLimit`.
struct Reference {
  std::string output;
  std::size_t inputUsed;
  bool finished;
};
// Decodes from the first byte with a new decoder, so the answer depends on nothing but the stream
// and the two limits. The input limit is cut to the stream's size; the output limit is also the
// size of the buffer, which is then shrunk to the bytes produced.
Reference ReferenceDecode(const Bytes& stream, std::size_t inputLimit, std::size_t outputLimit) {
  auto d = std::make_unique<StraightLineDecoder>();
  std::string out(outputLimit, '\0');
  const StraightLineResult r =
      StraightLineDecode(*d, stream.data(), std::min(inputLimit, stream.size()),
                         reinterpret_cast<uint8_t*>(out.data()), outputLimit);
  out.resize(r.outputSize);
  return {out, r.inputUsed, r.finished};
}
// 4,194,304 bytes. As an input limit it means the whole stream; as an output limit it has to
// exceed whatever the stream decodes to.
constexpr std::size_t kPlenty = 1 << 22;

struct Decoded {
  std::string output;
  std::size_t inputTaken = 0;
  // Starts as 1, in progress, so that the feeding loop is entered.
  int16_t result = 1;
  int calls = 0;
};

// Feeds `stream` in pieces of `inStep` bytes (each in a buffer of exactly that size) and drains
// output through buffers of `outStep` bytes, until the end code or the input is used up.
// With `checkEachCall`, every call is held against the straight-line loop: a call that stops
// for input has produced exactly what the bytes given so far allow, and a call that stops for
// room has taken exactly the bytes needed to produce one byte more.
Decoded DecodeInSteps(DecoderState& state, const Bytes& stream, std::size_t inStep,
                      std::size_t outStep, bool checkEachCall = false) {
  Decoded d;
  // One byte more than the whole output, so that in the input check below the reference is not
  // stopped by lack of room.
  const std::size_t outputLimit =
      checkEachCall ? ReferenceDecode(stream, kPlenty, kPlenty).output.size() + 1 : 0;
  std::size_t fed = 0;
  while (fed < stream.size() && d.result == 1) {
    const std::size_t length = std::min(inStep, stream.size() - fed);
    // A copy of its own, so reading past the piece leaves the allocation instead of quietly
    // finding the next bytes of the stream.
    const Bytes piece(stream.begin() + static_cast<long>(fed),
                      stream.begin() + static_cast<long>(fed + length));
    // Reset for each piece but not for each call: calls on the same piece carry on where the last
    // one stopped.
    uint16_t inPos = 0;
    for (;;) {
      Bytes out(outStep);
      uint16_t outCount = 0;
      d.result = DecodeChunk(state, piece.data(), out.data(), inPos, outCount,
                             static_cast<uint16_t>(length), static_cast<uint16_t>(outStep));
      ++d.calls;
      d.output += Str(out.data(), outCount);
      const std::size_t taken = fed + inPos;
      if (d.result == 0) {
        d.inputTaken = taken;
        return d;
      }
      EXPECT_EQ(d.result, 1);
      EXPECT_TRUE(inPos == length || outCount == outStep) << "suspended with input and room";
      // Input was left, so room stopped this call. With the output so far as its limit, the
      // reference stops at the same point, having read the code of the byte that no longer fits.
      if (checkEachCall && inPos < length) {
        const Reference r = ReferenceDecode(stream, kPlenty, d.output.size());
        EXPECT_EQ(taken, r.inputUsed) << "took bytes before they were needed, call " << d.calls;
      }
      // Room was left, so input ran out. The reference, given just the bytes taken, must reach the
      // same length; a shorter output here would mean data held back although its code had
      // arrived.
      if (checkEachCall && outCount < outStep) {
        const Reference r = ReferenceDecode(stream, taken, outputLimit);
        EXPECT_EQ(d.output.size(), r.output.size()) << "stopped for input early, call " << d.calls;
      }
      // Later calls build on this one, so the first mismatch is enough. HasFailure covers the
      // whole running test, so a failure from an earlier step size ends this run too.
      if (::testing::Test::HasFailure()) return d;
      if (inPos == length) break;
    }
    fed += length;
  }
  d.inputTaken = fed;
  return d;
}

// Offers the stream as one piece. DecodeChunk takes lengths as uint16_t, so the stream may hold at
// most 65,535 bytes; longer output is drained over several calls.
Decoded DecodeWhole(DecoderState& state, const Bytes& stream) {
  return DecodeInSteps(state, stream, std::max<std::size_t>(stream.size(), 1), 65535);
}

struct VectorCase {
  const char* name;
  Bytes stream;
  std::string output;
};

TEST(DecodeChunkTest, KnownStreamsDecodeAndTakeExactlyTheirBytes) {
  const VectorCase cases[] = {
      {"empty stream", B({0xC2}), ""},
      {"one literal", B({0x03, 0xC2}), "A"},
      {"match reading the initial window", B({0xC3, 0x00, 0x61, 0x00}), "   "},
      {"longest match overlapping itself", B({0x3A, 0x3A, 0x00, 0x61, 0x00}), std::string(33, 'x')},
  };
  for (const VectorCase& c : cases) {
    SCOPED_TRACE(c.name);
    StatePtr state = NewState();
    Bytes input = c.stream;
    input.insert(input.end(), 20, 0x55);  // never to be taken
    uint16_t inPos = 0;
    uint16_t outCount = 0;
    Bytes out(64);
    EXPECT_EQ(DecodeChunk(*state, input.data(), out.data(), inPos, outCount,
                          static_cast<uint16_t>(input.size()), 64),
              0);
    // The end code must stop the reading even though more input is there: for 03 C2 the input is
    // 22 bytes long and inPos ends at 2.
    EXPECT_EQ(inPos, c.stream.size());
    EXPECT_EQ(Str(out.data(), outCount), c.output);
    EXPECT_FALSE(IsDecoderActive(*state));
  }
}

struct NamedStream {
  std::string name;
  Bytes stream;
};

std::vector<NamedStream> EncodedStreams() {
  std::string runs;
  for (int i = 0; i < 60; ++i)
    runs += std::string(static_cast<std::size_t>(1 + i * 7), "ab c"[i % 4]);
  std::string wide;  // repeats from every distance up to the whole window
  const std::string block = test_stream::Random(4096, 3);
  wide = block + test_stream::TextLike(300) + block.substr(0, 2000) + block;
  return {
      {"text", test_stream::Encode(test_stream::TextLike(30000))},
      {"random", test_stream::Encode(test_stream::Random(3000))},
      {"runs", test_stream::Encode(runs)},
      {"far matches", test_stream::Encode(wide)},
      {"empty", test_stream::Encode("")},
  };
}

TEST(DecodeChunkTest, EncodedStreamsDecodeToTheirData) {
  const std::string data[] = {test_stream::TextLike(30000), test_stream::Random(3000), ""};
  for (const std::string& original : data) {
    StatePtr state = NewState();
    const Bytes stream = test_stream::Encode(original);
    const Decoded d = DecodeWhole(*state, stream);
    EXPECT_EQ(d.result, 0);
    EXPECT_EQ(d.inputTaken, stream.size());
    EXPECT_TRUE(d.output == original);
  }
}

TEST(DecodeChunkTest, StreamsThroughSeveralRebuildsDecode) {
  // Random bytes give almost only literals: a rebuild every 32,000 symbols or so. Each rebuild
  // halves the leaves, so a weight off by one before it shows in the codes after it.
  const std::string original = test_stream::Random(200000, 11);
  const Bytes stream = test_stream::Encode(original);
  // 65,535 is the largest length that fits uint16_t, so the long stream goes in as several pieces.
  // Steps of 7 and 5 spread the same rebuilds over tens of thousands of suspended calls.
  for (const auto& [inStep, outStep] :
       {std::pair<std::size_t, std::size_t>{65535, 65535}, {7, 5}}) {
    StatePtr state = NewState();
    const Decoded d = DecodeInSteps(*state, stream, inStep, outStep);
    EXPECT_EQ(d.result, 0);
    EXPECT_TRUE(d.output == original) << "steps " << inStep << "/" << outStep;
  }
  // Arbitrary bytes as a stream, long enough for several rebuilds.
  const std::string noise = test_stream::Random(120000, 5);
  const Bytes noisy(noise.begin(), noise.end());
  // The noise has no original to compare with, so the straight-line decoder supplies the expected
  // output.
  const Reference r = ReferenceDecode(noisy, kPlenty, kPlenty);
  StatePtr state = NewState();
  const Decoded d = DecodeInSteps(*state, noisy, 65535, 65535);
  EXPECT_TRUE(d.output == r.output);
  EXPECT_EQ(d.result == 0, r.finished);
}

TEST(DecodeChunkTest, OneByteInOneByteOutMatchesWholeFeeding) {
  for (const NamedStream& s : EncodedStreams()) {
    SCOPED_TRACE(s.name);
    StatePtr a = NewState();
    StatePtr b = NewState();
    const Decoded whole = DecodeWhole(*a, s.stream);
    // With one byte each way, a match has to survive many returns to the caller before it is
    // complete.
    const Decoded tiny = DecodeInSteps(*b, s.stream, 1, 1);
    EXPECT_EQ(whole.result, 0);
    EXPECT_EQ(tiny.result, 0);
    EXPECT_EQ(tiny.inputTaken, whole.inputTaken);
    EXPECT_TRUE(tiny.output == whole.output);
  }
}

TEST(DecodeChunkTest, EveryInputAndOutputStepSizeGivesTheSameResult) {
  const Bytes stream =
      test_stream::Encode(test_stream::TextLike(6000, 5) + test_stream::Random(800));
  StatePtr state = NewState();
  const Decoded whole = DecodeWhole(*state, stream);
  ASSERT_EQ(whole.result, 0);
  // Steps 1 to 70 lie on both sides of the fast loop's limits of 8 input bytes and 32 bytes of
  // room.
  for (std::size_t step = 1; step <= 70; ++step) {
    StatePtr byInput = NewState();
    // The data is 6,800 bytes, so a buffer of 8,192 never fills and this run stops only for input;
    // the one below has all its input at once and stops only for room.
    const Decoded in = DecodeInSteps(*byInput, stream, step, 8192);
    ASSERT_TRUE(in.output == whole.output) << "input step " << step;
    ASSERT_EQ(in.inputTaken, stream.size());
    StatePtr byOutput = NewState();
    const Decoded out = DecodeInSteps(*byOutput, stream, stream.size(), step);
    ASSERT_TRUE(out.output == whole.output) << "output step " << step;
    ASSERT_EQ(out.inputTaken, stream.size());
  }
}

TEST(DecodeChunkTest, EveryCallTakesAndGivesWhatTheStraightLoopWould) {
  std::string runs;  // long matches leave many bits unread when the room runs out
  for (int i = 0; i < 40; ++i)
    runs += std::string(static_cast<std::size_t>(40 + i * 13), "xy z"[i % 4]);
  const Bytes streams[] = {
      test_stream::Encode(test_stream::TextLike(2500, 9) + test_stream::Random(300)),
      test_stream::Encode(runs),
  };
  for (const Bytes& stream : streams) {
    const struct {
      std::size_t inStep, outStep;
    } steps[] = {{1, 8192},
                 {3, 8192},
                 {13, 40},
                 {stream.size(), 1},
                 {stream.size(), 33},
                 {stream.size(), 100},
                 {64, 57}};
    for (const auto& step : steps) {
      SCOPED_TRACE(testing::Message() << "in " << step.inStep << " out " << step.outStep);
      StatePtr state = NewState();
      // Each check decodes again from the start of the stream, so the cost grows roughly with the
      // square of its length; long streams would make this test slow.
      const Decoded d = DecodeInSteps(*state, stream, step.inStep, step.outStep, true);
      EXPECT_EQ(d.result, 0);
      EXPECT_EQ(d.inputTaken, stream.size());
    }
  }
}

TEST(DecodeChunkTest, ArbitraryBytesDecodeLikeTheStraightLoop) {
  // Every bit sequence is a stream: random input exercises all distances, window wrap-around
  // and rebuilds, and may or may not reach an end code.
  for (uint32_t seed = 1; seed <= 40; ++seed) {
    const std::string noise = test_stream::Random(1500 + seed * 37, seed);
    const Bytes stream(noise.begin(), noise.end());
    const Reference r = ReferenceDecode(stream, kPlenty, kPlenty);
    for (const std::size_t inStep : {std::size_t{1}, std::size_t{9}, stream.size()}) {
      StatePtr state = NewState();
      // Step 1 stays below the fast loop's 8 input bytes and room 31 below its 32, while the whole
      // stream with 8,192 of room satisfies both.
      const Decoded d = DecodeInSteps(*state, stream, inStep, inStep == 9 ? 31 : 8192);
      ASSERT_TRUE(d.output == r.output) << "seed " << seed << " step " << inStep;
      ASSERT_EQ(d.result == 0, r.finished) << "seed " << seed;
      // Without an end code the decoder uses every byte and waits for more; with one it leaves the
      // rest untaken.
      ASSERT_EQ(d.inputTaken, r.finished ? r.inputUsed : stream.size()) << "seed " << seed;
    }
  }
}

// Repeats at every near distance with runs that give matches of every length, then repeats
// reaching 4000-4096 bytes back: with buffers whose sizes fall around the fast loop's limits
// (8 bytes of input, 32 of room), matches come from the window, from the call's own output and
// from both, wrap around the window's end, and overlap themselves.
TEST(DecodeChunkTest, MatchesFromWindowAndOutputAcrossCallsDecode) {
  std::string data;
  uint32_t seed = 1;
  for (const std::size_t period : {1, 2, 3, 4, 5, 7, 8, 9, 15, 16, 17, 31, 32, 33, 40}) {
    for (std::size_t run = 3; run <= 40; run += 5) {
      const std::string unit = test_stream::Random(period, ++seed);
      std::string repeated;
      while (repeated.size() < period + run) repeated += unit;
      // Five random bytes part the repeats. Then come period new bytes and run bytes that repeat
      // them: period 2 and run 3 turn the unit pq into pqpqp, whose last three bytes can be a
      // match at distance 2 that reads a byte it wrote itself.
      data += test_stream::Random(5, ++seed) + repeated.substr(0, period + run);
    }
  }
  const std::string block = test_stream::Random(4096, ++seed);
  // The first 700 bytes of the block come again exactly 4,096 bytes after their originals, the
  // full size of the window.
  data += block + block.substr(0, 700) + test_stream::Random(1, ++seed) + block.substr(96, 300);
  const Bytes stream = test_stream::Encode(data);

  // Fills each output buffer before the call; a byte after outCount that differs shows a write
  // beyond the reported output.
  constexpr uint8_t kUntouched = 0xA5;
  const struct {
    std::size_t inStep, outStep;
  } steps[] = {{stream.size(), 32}, {stream.size(), 33},   {stream.size(), 47}, {9, 64}, {8, 100},
               {7, 4096},           {stream.size(), 4097}, {64, 8192}};
  for (const auto& step : steps) {
    SCOPED_TRACE(testing::Message() << "in " << step.inStep << " out " << step.outStep);
    StatePtr state = NewState();
    std::string output;
    int16_t result = 1;
    for (std::size_t fed = 0; fed < stream.size() && result == 1;) {
      const uint16_t length = static_cast<uint16_t>(std::min(step.inStep, stream.size() - fed));
      uint16_t inPos = 0;
      uint16_t outCount = 0;
      // A full buffer may mean that more output is waiting even when the input is used up, so the
      // call is repeated until it returns with room to spare. Only then does the next piece
      // follow.
      do {
        Bytes out(step.outStep, kUntouched);
        outCount = 0;
        result = DecodeChunk(*state, stream.data() + fed, out.data(), inPos, outCount, length,
                             static_cast<uint16_t>(step.outStep));
        output += Str(out.data(), outCount);
        ASSERT_TRUE(std::all_of(out.begin() + outCount, out.end(), [](uint8_t b) {
          return b == kUntouched;
        })) << "wrote past the output it reported";
      } while (result == 1 && (inPos < length || outCount == step.outStep));
      fed += inPos;
    }
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(output == data);
  }
}

TEST(DecodeChunkTest, AStreamEndsAndTheNextCallStartsAFreshOne) {
  const std::string first = test_stream::TextLike(5000, 1);
  const std::string second = test_stream::TextLike(4000, 2);
  Bytes both = test_stream::Encode(first);
  const std::size_t cut = both.size();
  const Bytes tail = test_stream::Encode(second);
  both.insert(both.end(), tail.begin(), tail.end());

  StatePtr state = NewState();
  Bytes out(20000);
  uint16_t inPos = 0;
  uint16_t outCount = 0;
  const uint16_t length = static_cast<uint16_t>(both.size());
  // The length covers both streams, yet this call must stop at cut. Room of 20,000 exceeds either
  // text, so each stream ends in one call.
  EXPECT_EQ(DecodeChunk(*state, both.data(), out.data(), inPos, outCount, length, 20000), 0);
  EXPECT_EQ(inPos, cut);
  EXPECT_TRUE(Str(out.data(), outCount) == first);
  outCount = 0;
  // Only outCount was reset. inPos still stands at cut, so this call starts on the first byte of
  // the second stream, with no ResetDecoder in between.
  EXPECT_EQ(DecodeChunk(*state, both.data(), out.data(), inPos, outCount, length, 20000), 0);
  EXPECT_EQ(inPos, both.size());
  EXPECT_TRUE(Str(out.data(), outCount) == second);
}

TEST(DecodeChunkTest, ResetDropsAStreamInProgress) {
  const Bytes unfinished = test_stream::Encode(test_stream::TextLike(9000, 4));
  const std::string wanted = test_stream::TextLike(3000, 8);
  const Bytes fresh = test_stream::Encode(wanted);
  StatePtr state = NewState();
  Bytes out(100);
  uint16_t inPos = 0;
  uint16_t outCount = 0;
  EXPECT_EQ(DecodeChunk(*state, unfinished.data(), out.data(), inPos, outCount, 500, 100), 1);
  EXPECT_TRUE(IsDecoderActive(*state));
  ResetDecoder(*state);
  EXPECT_FALSE(IsDecoderActive(*state));
  // Anything left over from the dropped stream, such as window contents, adapted codes or a
  // pending match, would spoil this output.
  const Decoded d = DecodeWhole(*state, fresh);
  EXPECT_EQ(d.result, 0);
  EXPECT_TRUE(d.output == wanted);
}

TEST(DecodeChunkTest, NothingToTakeLeavesTheStreamWaiting) {
  StatePtr state = NewState();
  const Bytes stream = B({0x03, 0xC2});
  Bytes out(8);
  uint16_t inPos = 0;
  uint16_t outCount = 0;
  // An inactive decoder starts its stream even with no input, and then waits for it.
  EXPECT_EQ(DecodeChunk(*state, stream.data(), out.data(), inPos, outCount, 0, 8), 1);
  EXPECT_TRUE(IsDecoderActive(*state));
  EXPECT_EQ(inPos, 0);
  EXPECT_EQ(outCount, 0);
  // A position past the length counts as used up.
  inPos = 5;
  EXPECT_EQ(DecodeChunk(*state, stream.data(), out.data(), inPos, outCount, 2, 8), 1);
  EXPECT_EQ(inPos, 5);
  inPos = 0;
  // The stream begun by the earlier calls has taken no byte yet, so it can still be decoded from
  // its beginning.
  EXPECT_EQ(DecodeChunk(*state, stream.data(), out.data(), inPos, outCount, 2, 8), 0);
  EXPECT_EQ(inPos, 2);
  EXPECT_EQ(Str(out.data(), outCount), "A");
}

TEST(DecodeChunkTest, HeldByteComesFirstAfterRoomIsGiven) {
  // With no room, the literal is decoded and held; its byte leads the next call's output.
  StatePtr state = NewState();
  const Bytes stream = B({0x03, 0xC2});
  Bytes out(8, 0xEE);
  uint16_t inPos = 0;
  uint16_t outCount = 0;
  // Byte 03 is consumed for the A, but C2 is left alone until the A has been handed over.
  EXPECT_EQ(DecodeChunk(*state, stream.data(), out.data(), inPos, outCount, 2, 0), 1);
  EXPECT_EQ(inPos, 1) << "only the byte of the literal's code";
  EXPECT_EQ(out[0], 0xEE);
  EXPECT_EQ(DecodeChunk(*state, stream.data(), out.data(), inPos, outCount, 2, 8), 0);
  EXPECT_EQ(inPos, 2);
  EXPECT_EQ(Str(out.data(), outCount), "A");
}

TEST(DecodeChunkTest, SystemDecoderIsOneSharedInstance) {
  // The instance is shared by the whole process, so a stream left unfinished by an earlier user
  // has to be dropped first.
  ResetDecoder();
  const Bytes stream = test_stream::Encode("shared");
  Bytes out(16);
  uint16_t inPos = 0;
  uint16_t outCount = 0;
  EXPECT_EQ(DecodeChunk(stream.data(), out.data(), inPos, outCount, 1, 16), 1);
  EXPECT_TRUE(IsDecoderActive(SystemDecoder()));
  // Without this the next call would continue the suspended stream, although inPos goes back to
  // its first byte.
  ResetDecoder();
  EXPECT_FALSE(IsDecoderActive(SystemDecoder()));
  inPos = 0;
  outCount = 0;
  EXPECT_EQ(DecodeChunk(stream.data(), out.data(), inPos, outCount,
                        static_cast<uint16_t>(stream.size()), 16),
            0);
  EXPECT_EQ(Str(out.data(), outCount), "shared");
}

}  // namespace
