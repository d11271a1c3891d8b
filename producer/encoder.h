// Compressor producing the archive's compressed method: LZ77 over a 4096-byte window that starts
// filled with spaces, coded with the adaptive Huffman model the decoder keeps in step. Output
// depends only on the input and the level, never on how the input was handed over in pieces.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

enum class EncodeLevel : uint8_t {
  Fast,  // hash chains with lazy matching
  Best,  // a block-wise optimal parse priced by the live model
};

struct EncodeResult {
  bool ok = false;
  std::string error;  // why, when not ok
};

// Appends the complete compressed stream of data[0..size) to `out`.
EncodeResult EncodeBuffer(const uint8_t* data, std::size_t size, EncodeLevel level,
                          std::vector<uint8_t>& out);

// The same, fed in pieces. Each call appends the compressed bytes completed so far to `out`.
struct StreamEncoder;
StreamEncoder* NewStreamEncoder(EncodeLevel level);  // null when memory is short
void DeleteStreamEncoder(StreamEncoder* encoder);
EncodeResult EncodeMore(StreamEncoder& encoder, const uint8_t* data, std::size_t size,
                        std::vector<uint8_t>& out);
// Codes what is left, the end code and the padding; no input is taken afterwards.
EncodeResult EncodeFinish(StreamEncoder& encoder, std::vector<uint8_t>& out);
