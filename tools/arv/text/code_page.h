// The DOS code page that stored names are written in. Every name arv reads from an archive or a
// disk image is decoded once into Unicode (UTF-8) text, and that text is what is listed, written
// as a host file name and matched by patterns; `create` encodes host names back into the code
// page. The page is chosen once per run (--codepage), CP437 unless told otherwise; its table is
// made by iconv, so it is the C library's own.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace arv {

inline constexpr const char* kDefaultCodePage = "CP437";

// Makes `name` (CP850, 850, IBM866, ...) the code page of this run. False with `why` set when
// iconv does not know it, or it is no single-byte page that keeps ASCII as it is.
bool SelectCodePage(const std::string& name, std::string& why);

// The name of the page in use, as given ("CP437" by default).
const std::string& CodePageName();

// The UTF-8 text of stored bytes. A byte the page does not define becomes U+FFFD, which the
// page cannot hold, so such a name is never written or matched as if it were sound.
std::string DecodeName(std::string_view stored);
// The same, as characters.
std::u32string DecodeCharacters(std::string_view stored);

// The stored bytes of UTF-8 text, or nullopt with `why` naming the first character the page
// cannot hold (or saying that the text is no UTF-8).
std::optional<std::string> EncodeName(std::string_view text, std::string& why);

// Length of the well-formed UTF-8 sequence at text[at] (its character in `decoded`), or 0 when
// it is not one.
std::size_t Utf8SequenceLength(std::string_view text, std::size_t at, char32_t& decoded);
// The characters of UTF-8 text, or nullopt when it is no well-formed UTF-8.
std::optional<std::u32string> Utf8Characters(std::string_view text);
void AppendUtf8(std::string& out, char32_t c);

// Whether the page holds `c`.
bool CodePageHolds(char32_t c);

// `c` in upper (lower) case, where the page holds both forms; else `c` itself. DOS folds the
// case of the letters its page holds, and so does every name arv makes or compares.
char32_t UpperCharacter(char32_t c);
char32_t LowerCharacter(char32_t c);

// UTF-8 text with every character upper-cased (lower-cased) as above; text that is no UTF-8
// comes back unchanged.
std::string UpperText(std::string_view text);
std::string LowerText(std::string_view text);

}  // namespace arv
