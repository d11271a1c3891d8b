// Inside the stream encoder: the window of input, the match finder, the coder and the state each
// parser keeps between pieces of input.
#pragma once

#include <cstdint>
#include <vector>

#include "producer/encoder.h"
#include "producer/match_finder.h"
#include "producer/symbol_coder.h"

struct LazyParseState {
  bool pending;            // the byte before `position` is not coded yet
  unsigned pendingLength;  // the match found there (0: none worth coding)
  unsigned pendingDistance;
  uint32_t symbolsSincePricing;
  uint8_t codeLengths[kSymbolCount];
};

struct OptimalParseState {
  // What the tree gave for the latest positions: a block's tail is searched again by the next.
  struct Found {
    int64_t position;
    MatchList matches;
  };
  static constexpr unsigned kFoundRing = 256;
  std::vector<Found> found;
  // Per position of a block, the cheapest way found to reach it: its bits from the block start,
  // and the item that ends there (the length above 16 bits, 1 for a literal, then the distance).
  std::vector<int32_t> costs;
  std::vector<uint32_t> items;
  std::vector<uint8_t> pathLengths;  // scratch for the chosen items, last first
  std::vector<uint16_t> pathDistances;
};

struct StreamEncoder {
  EncodeLevel level;
  bool finished;
  std::vector<uint8_t> buffer;  // buffer[0] is absolute position bufferBase
  int64_t bufferBase;
  int64_t position;    // the next byte to code
  MatchFinder finder;  // the fast level's
  MatchTree tree;      // the best level's
  SymbolCoder coder;
  LazyParseState lazy;
  OptimalParseState optimal;

  EncodeWindow Window() const {
    return {buffer.data(), bufferBase, bufferBase + static_cast<int64_t>(buffer.size())};
  }
};

// Code as much of the window as the parser can decide without seeing further input; with
// `finishing`, all of it.
void ParseLazy(StreamEncoder& encoder, bool finishing);
void ParseOptimal(StreamEncoder& encoder, bool finishing);
