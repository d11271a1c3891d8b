// The volume size of `create --volume-size`: bytes, KiB or MiB, or the capacity of a floppy.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace arv {

// What the option accepts, for messages and help.
inline constexpr const char* kVolumeSizeForms =
    "bytes (1457664), k for KiB or M for MiB (1440k, 2M), or a floppy size (360k, 720k, 1.2M, "
    "1.44M, 1.68M, 2.88M)";

// 1 to 2147483647 bytes; false with `why` set for anything else.
bool ParseVolumeSize(std::string_view text, int64_t& bytes, std::string& why);

}  // namespace arv
