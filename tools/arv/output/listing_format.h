// The two shapes of `arv list`: a table for people and one JSON document for programs.
#pragma once

#include <cstdint>
#include <string>

#include "tools/arv/sources/entry_rows.h"

namespace arv {

// Packed size as a share of the unpacked size, "27.1%"; "-" for an empty entry.
std::string FormatRatio(int64_t packedSize, int64_t unpackedSize);

// Rows, a rule and the total line; names cleaned for a terminal.
std::string FormatListingTable(const Listing& listing);

// The whole document (schema in the man page). `archive` is the path as the user gave it.
std::string FormatListingJson(const Listing& listing, const std::string& archive,
                              int32_t startOffset);

}  // namespace arv
