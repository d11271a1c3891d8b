/*
 * Checks path components against the DOS 8.3 rule and builds the stored name from them.
 * DosNameFault lays a component out as one byte per character for dos::CheckShortName and puts the
 * outcome into words that follow the quoted component in a message. StoredName runs it on the
 * components in order, gives up at the first fault, upper-cases and joins those that pass, and
 * encodes the whole at the end.
 */
#include "tools/arv/text/dos_names.h"

#include <cstdio>

#include "platform/dos.h"
#include "tools/arv/text/code_page.h"

namespace arv {
namespace {

// A character for a message: printable as it is, else its code point.
std::string Shown(char32_t c) {
  if (c >= 0x20 && c != 0x7F && !(c >= 0x80 && c <= 0x9F) && c != 0xFFFD) {
    std::string text = "\"";
    AppendUtf8(text, c);
    return text + "\"";
  }
  char code[16];
  std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(c));
  return code;
}

}  // namespace

std::optional<std::string> DosNameFault(std::string_view component) {
  std::optional<std::u32string> characters = Utf8Characters(component);
  if (!characters) return "is no UTF-8 text";
  const std::u32string& name = *characters;
  // The DOS rule reads bytes: a character outside ASCII is one byte of the page, checked here.
  std::string bytes;
  // Index of the first character the page cannot hold; the name's length means there is none.
  std::size_t outsidePage = name.size();
  for (std::size_t i = 0; i < name.size(); ++i) {
    const char32_t c = name[i];
    if (c < 0x80) {
      bytes.push_back(static_cast<char>(c));
      continue;
    }
    if ((c <= 0x9F || !CodePageHolds(c)) && outsidePage == name.size()) outsidePage = i;
    // One placeholder byte per character keeps `bytes` and `name` in step, so check.at also
    // indexes `name` and the 8.3 limits count characters: "ÄÖ.TXT" is 6 here, though 8 bytes in
    // UTF-8.
    bytes.push_back('\x80');
  }
  const std::string pageFault = outsidePage < name.size()
                                    ? "has a character that code page " + CodePageName() +
                                          " cannot hold (" + Shown(name[outsidePage]) + ")"
                                    : std::string();
  const dos::ShortNameCheck check = dos::CheckShortName(bytes);
  switch (check.fault) {
    case dos::ShortNameFault::kNone:
      break;
    case dos::ShortNameFault::kNoBase:
      return "has no name before the extension";
    case dos::ShortNameFault::kEndsInBlank:
      return "ends in a blank";
    case dos::ShortNameFault::kEndsInDot:
      return "ends in a dot";
    case dos::ShortNameFault::kLongBase:
      return "has more than 8 characters before the extension";
    case dos::ShortNameFault::kTwoDots:
      return "has more than one dot";
    case dos::ShortNameFault::kLongExtension:
      return "has an extension of more than 3 characters";
    case dos::ShortNameFault::kBadCharacter:
      // Of two unfit characters the earlier is reported: in "A€B*" under CP437 the page fault at 1
      // comes before the '*' at 3. Faults of length, dots or blanks are reported ahead of the page
      // fault.
      if (outsidePage < check.at) return pageFault;
      return "has a character that DOS names cannot hold (" + Shown(name[check.at]) + ")";
    case dos::ShortNameFault::kDeviceName:
      if (!pageFault.empty()) return pageFault;
      return "is the name of a DOS device";
  }
  if (!pageFault.empty()) return pageFault;
  return std::nullopt;
}

std::string StoredName(const std::vector<std::string>& components, std::string& why) {
  std::string stored;
  for (const std::string& component : components) {
    if (std::optional<std::string> fault = DosNameFault(component)) {
      why = "\"" + component + "\" " + *fault;
      return {};
    }
    if (!stored.empty()) stored.push_back('\\');
    stored += UpperText(component);
  }
  if (stored.empty()) {
    why = "empty name";
    return {};
  }
  std::optional<std::string> encoded = EncodeName(stored, why);
  if (!encoded) return {};
  // Measured after encoding, when each character is one byte, and with the backslashes counted:
  // 255 passes, 256 does not.
  if (encoded->size() > kStoredNameLimit) {
    why = "the stored name would be longer than 255 characters";
    return {};
  }
  return *encoded;
}

}  // namespace arv
