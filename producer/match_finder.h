// Hash chains over the last 4096 positions of the stream, for finding earlier copies of the bytes
// at a position. Positions are absolute stream positions; the 4096 spaces the window starts with
// sit at -4096..-1, so a match may reach into them.
#pragma once

#include <cstdint>
#include <vector>

#include "decoder/huffman_model.h"

// The bytes the finder and the parsers look at: absolute positions base .. end-1.
struct EncodeWindow {
  const uint8_t* bytes;  // bytes[0] is position `base`
  int64_t base;
  int64_t end;
  uint8_t At(int64_t position) const { return bytes[position - base]; }
};

inline constexpr int64_t kNoPosition = INT64_MIN;
inline constexpr unsigned kHashBits = 15;
// Twice the window, so positions inserted ahead of a search never overwrite the links it walks.
inline constexpr unsigned kChainSize = 2 * kRingSize;

// Positions are kept as their low 32 bits, like the tree's below.
struct MatchFinder {
  std::vector<uint32_t> head;   // per hash, the latest inserted position
  std::vector<uint32_t> chain;  // per position modulo kChainSize, the previous one of its hash
  int64_t insertedEnd;          // every position below this is inserted
};

// Ready for a new stream: nothing inserted, the next position to insert is `first`.
void StartMatchFinder(MatchFinder& finder, int64_t first);

// Inserts the positions below `limit` that have three bytes in the window.
void InsertPositions(MatchFinder& finder, const EncodeWindow& window, int64_t limit);

// Starts loading what a search at `position` reads first.
void PrefetchSearch(const MatchFinder& finder, const EncodeWindow& window, int64_t position);

// The longest match for `position` among the earlier positions in reach, at most `maxLength`
// bytes, nearest first among equals; 0 when none of 3 bytes or more was found.
unsigned FindLongestMatch(const MatchFinder& finder, const EncodeWindow& window, int64_t position,
                          unsigned maxLength, unsigned chainLimit, unsigned& distance);

// InsertPositions up to `position`, PrefetchSearch for the next one and FindLongestMatch, in one.
unsigned InsertAndFindLongest(MatchFinder& finder, const EncodeWindow& window, int64_t position,
                              unsigned maxLength, unsigned chainLimit, unsigned& distance);

// For the best level: per hash of three bytes, a binary tree of the positions in reach, ordered
// by the up to kMaxMatch bytes that follow each, newer positions above older ones. A search walks
// one path of it and inserts the position on the way; that path passes, for every length, the
// nearest position that matches at least that long.
inline constexpr unsigned kTreeSize = 2 * kRingSize;  // positions modulo this hold their links

// Positions are kept as their low 32 bits, which tell every position in reach apart; links out of
// reach are renewed now and then so that they never come back into it by wrapping around.
struct MatchTree {
  std::vector<uint32_t> root;      // per hash, the newest position
  std::vector<uint32_t> children;  // per position modulo kTreeSize: the smaller, then the larger
  int64_t insertedEnd;             // every position below this is in the tree
};

void StartMatchTree(MatchTree& tree, int64_t first);

// The matches at a position, nearest first, each reaching further than every nearer one: lengths
// from kMinMatch up to longest[0] copy from distance[0], the next ones up to longest[1] from
// distance[1], and so on.
struct MatchList {
  uint32_t count;
  uint16_t longest[kMaxMatch];
  uint16_t distance[kMaxMatch];
};

// Inserts the positions from insertedEnd up to `position`, each with up to kMaxMatch bytes
// compared (fewer where the window ends), and returns the longest match at `position` (0 when
// none) with the list of its matches in `found`. Positions are taken in increasing order.
unsigned InsertAndFindAll(MatchTree& tree, const EncodeWindow& window, int64_t position,
                          MatchList& found);
