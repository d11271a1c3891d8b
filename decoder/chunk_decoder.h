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

// A state with no stream in progress, owned by the caller until DeleteDecoderState. Null when
// memory is short.
DecoderState* NewDecoderState();
// Frees a state from NewDecoderState; null is allowed and does nothing.
void DeleteDecoderState(DecoderState* state);
// True from the first call of a stream until its end code has been decoded or it is reset.
bool IsDecoderActive(const DecoderState& state);
// Drops the stream in progress, if any: the next DecodeChunk starts a new one.
void ResetDecoder(DecoderState& state);

// Decodes input[inputPos, inputLength) into output[outputCount, outputCapacity) and advances
// both positions past what it took and gave (a position at or past its limit offers nothing).
// Starts a new stream (fresh model, window of spaces) when none is active. A byte is taken only
// when one of its bits is needed, so the input positions after each call are those a
// one-byte-at-a-time reader would reach. Keeps no pointer to either buffer; every bit sequence
// decodes, so there is no failure.
// Returns 1 when suspended: the input is used up or the output is full (possibly both); the next
// call continues exactly there, with buffers of any size. Returns 0 when the end code has been
// decoded: the stream is over, the input bytes after it are left, and the state is inactive.
int16_t DecodeChunk(DecoderState& state, const uint8_t* input, uint8_t* output, uint16_t& inputPos,
                    uint16_t& outputCount, uint16_t inputLength, uint16_t outputCapacity);

// The system's single static decoder, living for the whole program; inactive at start.
DecoderState& SystemDecoder();
// ResetDecoder on the system's decoder.
void ResetDecoder();
// DecodeChunk on the system's decoder.
int16_t DecodeChunk(const uint8_t* input, uint8_t* output, uint16_t& inputPos,
                    uint16_t& outputCount, uint16_t inputLength, uint16_t outputCapacity);

// Decodes one piece of compressed data, compressedSize bytes read from archiveHandle, with the
// system's decoder; the piece may continue a stream that an earlier call left active, and a
// stream may go on into the next call. archiveHandle is read anew before every chunk, so the
// callback may switch it to another volume. For each chunk read: ProgressRead with its bytes,
// then ProgressOutput with each buffer of output (count 0 included), which is then written to
// outputHandle (-1: none). When the piece is all read, output the decoder still holds is
// drained before returning. Both buffers are allocated per call and freed before it returns.
// Returns the bytes produced by this call, or -1: no memory for the buffers, a failed read, an
// archive that ends before the piece does, an end code before the piece ends, a refused callback,
// a short write, or more output than an int32_t counts.
int32_t DecodeEntryData(int16_t& archiveHandle, int16_t outputHandle, int32_t compressedSize,
                        ChunkCallback chunkCallback, void* context);

// Takes `count` bytes of output; false when it could not take them all.
using OutputWriter = bool (*)(const uint8_t* data, uint16_t count, void* sink);

// DecodeEntryData over a piece of `size` bytes held at `data`, with the caller's decoder (which
// may continue a stream), each buffer of output handed to `writer` (null: none). The chunks and
// callbacks are those DecodeEntryData makes, so the outcome is the same; safe on any thread that
// owns `state`.
int32_t DecodePieceInMemory(DecoderState& state, const uint8_t* data, int32_t size,
                            OutputWriter writer, void* sink, ChunkCallback chunkCallback,
                            void* context);
