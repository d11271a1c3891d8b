#include "decoder/huffman_model.h"

#include <cstring>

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
}

void BumpFrequency(HuffmanModel& m, uint16_t symbol) {
  if (m.freq[kRootNode] == kMaxFreq) RebuildTree(m);
  uint16_t n = m.parent[symbol + kNodeCount];
  do {
    const uint16_t w = static_cast<uint16_t>(m.freq[n] + 1);
    m.freq[n] = w;
    if (w > m.freq[n + 1]) {
      // Trade places with the highest-numbered node still lighter than w.
      uint16_t l = static_cast<uint16_t>(n + 1);
      while (m.freq[l + 1] < w) ++l;
      m.freq[n] = m.freq[l];
      m.freq[l] = w;
      const uint16_t a = m.child[n];
      m.parent[a] = l;
      if (a < kNodeCount) m.parent[a + 1] = l;
      const uint16_t c = m.child[l];
      m.child[l] = a;
      m.parent[c] = n;
      if (c < kNodeCount) m.parent[c + 1] = n;
      m.child[n] = c;
      n = l;
    }
    n = m.parent[n];
  } while (n != 0);
}
