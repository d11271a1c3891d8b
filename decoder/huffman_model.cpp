#include "decoder/huffman_model.h"

#include <cstring>

namespace {

inline void SetTwoStep(HuffmanModel& m, unsigned x) {
  const unsigned c = m.child[x];
  if (c >= kNodeCount) {
    m.twoStep[2 * x] = m.twoStep[2 * x + 1] = static_cast<uint16_t>(kOneStep | c);
  } else {
    m.twoStep[2 * x] = m.child[c];
    m.twoStep[2 * x + 1] = m.child[c + 1];
  }
}

void SetAllTwoSteps(HuffmanModel& m) {
  for (unsigned x = 0; x < kNodeCount; ++x) SetTwoStep(m, x);
}

// After Child[x] has changed: x's own entries and its parent's entry that leads to it.
inline void ChildChanged(HuffmanModel& m, unsigned x) {
  SetTwoStep(m, x);
  m.twoStep[2 * m.parent[x] + (x & 1)] = m.child[x];
}

}  // namespace

void InitModel(HuffmanModel& m) {
  for (uint16_t s = 0; s < kSymbolCount; ++s) {
    m.freq[s] = 1;
    m.child[s] = static_cast<uint16_t>(s + kNodeCount);
    m.parent[s + kNodeCount] = s;
  }
  uint16_t i = 0;
  for (uint16_t t = kSymbolCount; t < kNodeCount; ++t, i += 2) {
    m.freq[t] = static_cast<uint16_t>(m.freq[i] + m.freq[i + 1]);
    m.child[t] = i;
    m.parent[i] = m.parent[i + 1] = t;
  }
  m.freq[kNodeCount] = 0xFFFF;
  m.parent[kRootNode] = 0;
  SetAllTwoSteps(m);
}

void RebuildTree(HuffmanModel& m) {
  // Gather the leaves, halving their weights (rounding up), in their present order.
  uint16_t j = 0;
  for (uint16_t n = 0; n < kNodeCount; ++n) {
    if (m.child[n] >= kNodeCount) {
      m.freq[j] = static_cast<uint16_t>((m.freq[n] + 1) / 2);
      m.child[j] = m.child[n];
      ++j;
    }
  }
  // Pair nodes by position; each new node goes above every node of equal or smaller weight.
  uint16_t i = 0;
  for (uint16_t t = kSymbolCount; t < kNodeCount; ++t, i += 2) {
    const uint16_t f = static_cast<uint16_t>(m.freq[i] + m.freq[i + 1]);
    int k = t - 1;
    while (f < m.freq[k]) --k;
    ++k;
    const std::size_t moved = static_cast<std::size_t>(t - k);
    std::memmove(&m.freq[k + 1], &m.freq[k], moved * sizeof(uint16_t));
    std::memmove(&m.child[k + 1], &m.child[k], moved * sizeof(uint16_t));
    m.freq[k] = f;
    m.child[k] = i;
  }
  for (uint16_t n = 0; n < kNodeCount; ++n) {
    const uint16_t c = m.child[n];
    m.parent[c] = n;
    if (c < kNodeCount) m.parent[c + 1] = n;
  }
  SetAllTwoSteps(m);
}

namespace {

// Node n, whose weight is to become w and so exceed its successor's, trades places with the
// highest-numbered node still lighter than w; returns that node's number, where n's subtree now
// hangs. The positions keep their parents; only the subtrees change places.
inline unsigned TradePlaces(HuffmanModel& m, unsigned n, unsigned w) {
  // Weights never decrease with the node number, so the nodes lighter than w come first: within
  // a window of successors their count is how far the run goes, found without a branch to
  // mispredict. Near the sentinel, one by one.
  constexpr unsigned kWindow = 8;
  unsigned l = n + 1;
  for (;;) {
    if (l + kWindow > kNodeCount) {
      while (m.freq[l + 1] < w) ++l;
      break;
    }
    unsigned lighter = 0;
    for (unsigned i = 1; i <= kWindow; ++i) lighter += m.freq[l + i] < w;
    l += lighter;
    if (lighter < kWindow) break;
  }
  m.freq[n] = m.freq[l];
  m.freq[l] = static_cast<uint16_t>(w);
  const unsigned a = m.child[n];
  m.parent[a] = static_cast<uint16_t>(l);
  if (a < kNodeCount) m.parent[a + 1] = static_cast<uint16_t>(l);
  const unsigned c = m.child[l];
  m.child[l] = static_cast<uint16_t>(a);
  m.parent[c] = static_cast<uint16_t>(n);
  if (c < kNodeCount) m.parent[c + 1] = static_cast<uint16_t>(n);
  m.child[n] = static_cast<uint16_t>(c);
  ChildChanged(m, n);  // neither is the root, whose weight is never below w
  ChildChanged(m, l);
  return l;
}

// Raises the weights from node n up to the root. Node 0 can be a leaf but never a parent, so 0
// stands for "above the root".
inline void Climb(HuffmanModel& m, unsigned n) {
  do {
    const unsigned w = m.freq[n] + 1u;
    if (w > m.freq[n + 1]) {
      n = TradePlaces(m, n, w);
    } else {
      m.freq[n] = static_cast<uint16_t>(w);
    }
    n = m.parent[n];
  } while (n != 0);
}

}  // namespace

void BumpFrequency(HuffmanModel& m, uint16_t symbol) {
  if (m.freq[kRootNode] == kMaxFreq) RebuildTree(m);
  Climb(m, m.parent[symbol + kNodeCount]);
}

void TradeAndBumpFrom(HuffmanModel& m, uint16_t node) {
  Climb(m, m.parent[TradePlaces(m, node, m.freq[node] + 1u)]);  // a trade never ends at the root
}
