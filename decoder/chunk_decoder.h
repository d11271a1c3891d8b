// The resumable decoder: DecodeChunk runs the stream until the input is used up, the output is
// full or the end code is decoded, and continues exactly there on the next call.
#pragma once

#include <cstdint>

#include "decoder/chunk_callback.h"
#include "decoder/huffman_model.h"

// Filled in by the decoder's implementation: the model, window, bit reader, the resumption point
// and the locals live across a suspension. Tests and tools may own instances of their own; the
// system uses the one static instance behind the free functions below.
struct DecoderState;

DecoderState* NewDecoderState();  // null when memory is short
void DeleteDecoderState(DecoderState* state);
bool IsDecoderActive(const DecoderState& state);
void ResetDecoder(DecoderState& state);
// 1: suspended (input used up or output full); 0: end code decoded.
int16_t DecodeChunk(DecoderState& state, const uint8_t* input, uint8_t* output, uint16_t& inputPos,
                    uint16_t& outputCount, uint16_t inputLength, uint16_t outputCapacity);

// The system's single static decoder.
DecoderState& SystemDecoder();
void ResetDecoder();
int16_t DecodeChunk(const uint8_t* input, uint8_t* output, uint16_t& inputPos,
                    uint16_t& outputCount, uint16_t inputLength, uint16_t outputCapacity);

// Decodes compressedSize bytes read from the archive handle (read anew before every chunk) into
// outputHandle (-1: none). Returns the bytes produced by this call, or -1.
int32_t DecodeEntryData(int16_t& archiveHandle, int16_t outputHandle, int32_t compressedSize,
                        ChunkCallback chunkCallback, void* context);
