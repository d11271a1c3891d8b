#include "tools/arv/create/short_names.h"

#include "platform/dos.h"
#include "tools/arv/text/code_page.h"
#include "tools/arv/text/dos_names.h"

namespace arv {
namespace {

constexpr int kLastTail = 999999;

char UpperAscii(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// Upper case, spaces and dots dropped, anything else DOS cannot hold as one '_' per character
// (a UTF-8 sequence counts as one).
std::string CleanPart(std::string_view part) {
  std::string out;
  for (char c : part) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == ' ' || c == '.') continue;
    if ((byte & 0xC0) == 0x80) continue;  // continues a sequence already replaced
    out.push_back(byte < 0x80 && dos::IsNameCharacter(byte) ? UpperAscii(c) : '_');
  }
  return out;
}

// Whether `component` may go into `space` as a file or as a directory.
bool Free(const NameSpace& space, const std::string& component, bool directory) {
  auto it = space.taken.find(component);
  return it == space.taken.end() || (directory && it->second);
}

}  // namespace

std::string ShortNameWithTail(std::string_view hostName, int number) {
  std::size_t start = hostName.find_first_not_of('.');
  std::string_view name =
      start == std::string_view::npos ? std::string_view() : hostName.substr(start);
  std::size_t dot = name.rfind('.');
  std::string base = CleanPart(name.substr(0, dot));
  std::string extension =
      dot == std::string_view::npos ? std::string() : CleanPart(name.substr(dot + 1));
  if (base.empty()) base = "_";
  if (extension.size() > 3) extension.resize(3);
  const std::string tail = "~" + std::to_string(number);
  if (base.size() + tail.size() > 8) base.resize(8 - tail.size());
  return base + tail + (extension.empty() ? "" : "." + extension);
}

std::vector<NameGrant> NameChildren(NameSpace& space, const std::vector<NameRequest>& children,
                                    bool shorten) {
  std::vector<NameGrant> grants(children.size());
  std::vector<std::size_t> waiting;  // for a short name
  for (std::size_t i = 0; i < children.size(); ++i) {
    const NameRequest& child = children[i];
    NameGrant& grant = grants[i];
    if (std::optional<std::string> fault = DosNameFault(child.hostName)) {
      if (shorten) {
        waiting.push_back(i);
      } else {
        grant.fault = NameFault::kDoesNotFit;
        grant.why = *fault;
      }
      continue;
    }
    const std::string upper = UpperText(child.hostName);
    if (Free(space, upper, child.directory)) {
      space.taken.emplace(upper, child.directory);
      grant.component = upper;
    } else if (shorten) {
      waiting.push_back(i);
    } else {
      grant.component = upper;
      grant.fault = NameFault::kTaken;
    }
  }
  for (std::size_t i : waiting) {
    NameGrant& grant = grants[i];
    grant.fault = NameFault::kNoTailLeft;
    for (int number = 1; number <= kLastTail; ++number) {
      std::string candidate = ShortNameWithTail(children[i].hostName, number);
      // A short name is the child's own: it never merges with a directory already there.
      if (space.taken.count(candidate) == 0) {
        space.taken.emplace(candidate, children[i].directory);
        grant = {candidate, NameFault::kNone, {}, true};
        break;
      }
    }
  }
  return grants;
}

}  // namespace arv
