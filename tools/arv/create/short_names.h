// The stored names of one directory's children: names that fit 8.3 keep themselves in upper
// case; on request, names that do not fit (or whose upper-case form is already taken) get a
// short name with a numbered tail as Windows makes them ("Long File.txt" -> LONGFI~1.TXT).
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace arv {

// The components given out in one stored directory, and whether each names a directory.
struct NameSpace {
  std::map<std::string, bool> taken;
};

struct NameRequest {
  std::string hostName;
  bool directory = false;
};

enum class NameFault {
  kNone,
  kDoesNotFit,  // `why` says how; only without shortening
  kTaken,       // by another file, or by a file where a directory goes or the other way round
  kNoTailLeft,  // every numbered tail is taken
};

struct NameGrant {
  std::string component;  // upper-case 8.3 (UTF-8); empty with a fault
  NameFault fault = NameFault::kNone;
  std::string why;
  bool shortened = false;
};

// "LONGFI~1.TXT": the short form of `hostName` with the tail ~`number`. Spaces and dots but the
// last are dropped, characters DOS names cannot hold become '_', the base keeps what room the
// tail leaves (at most 6 characters with ~1) and the extension its first 3 characters.
std::string ShortNameWithTail(std::string_view hostName, int number);

// Grants every child of one directory its component, in the order given; `space` collects them
// (directories merge with a directory of the same stored name). Names that fit are granted
// before any short name is made, so a short name never takes the place of a name that fits.
std::vector<NameGrant> NameChildren(NameSpace& space, const std::vector<NameRequest>& children,
                                    bool shorten);

}  // namespace arv
