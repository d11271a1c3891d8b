#include "tools/arv/create/create_inputs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <system_error>
#include <utility>

#include "tools/arv/create/short_names.h"
#include "tools/arv/text/code_page.h"
#include "tools/arv/text/dos_names.h"

namespace arv {
namespace {

namespace fs = std::filesystem;

using FileId = std::pair<dev_t, ino_t>;

struct Child {
  fs::path host;
  NameRequest request;
  FileId id{};
};

struct Walk {
  const InputRequest& request;
  CollectedInputs& out;
  std::map<std::string, NameSpace> spaces;  // by stored directory ("" for the top)
  std::set<FileId> open;                    // the directories being walked, outermost first
  std::set<FileId> outputs;
};

std::string UpperAscii(std::string text) {
  for (char& c : text) c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  return text;
}

void Problem(Walk& walk, const fs::path& host, std::string why, bool doesNotFit = false) {
  walk.out.problems.push_back({host, std::move(why), doesNotFit, false});
}

// A fault of one file met in a real tree, passed over unless --strict.
void Skippable(Walk& walk, const fs::path& host, std::string why) {
  walk.out.problems.push_back({host, std::move(why), false, true});
}

std::string KindOf(mode_t mode) {
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  return "neither a file nor a directory";
}

// Why a regular file cannot be stored as it stands; empty when it can.
std::string UnstorableWhy(const fs::path& host, const struct stat& info) {
  if (info.st_size > kLargestEntry) {
    return "too large: " + std::to_string(info.st_size) + " bytes; an entry holds at most " +
           std::to_string(kLargestEntry) + " bytes (2 GiB - 1)";
  }
  const int fd = open(host.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return std::string("cannot be read: ") + std::strerror(errno);
  close(fd);
  return {};
}

// Sorts `host` in among `children`, or notes why it cannot be stored; `named` on the command
// line rather than met in a directory.
void Examine(Walk& walk, const fs::path& host, std::string name, std::vector<Child>& children,
             bool named = false) {
  struct stat info {};
  if (stat(host.c_str(), &info) != 0) {
    const int error = errno;
    struct stat link {};
    if (error == ELOOP) {
      Skippable(walk, host, "a loop of links");
    } else if (lstat(host.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
      Skippable(walk, host, "a link that leads nowhere");
    } else if (named || error == ENOENT) {
      Problem(walk, host, error == ENOENT ? "File not found" : std::strerror(error));
    } else {
      Skippable(walk, host, std::strerror(error));
    }
    return;
  }
  const FileId id{info.st_dev, info.st_ino};
  if (S_ISDIR(info.st_mode)) {
    if (walk.open.count(id) != 0) {
      Skippable(walk, host, "a link back into a directory that contains it is not followed");
      return;
    }
    children.push_back({host, {std::move(name), true}, id});
  } else if (S_ISREG(info.st_mode)) {
    if (walk.outputs.count(id) != 0) {
      // Met in a directory, the old archive is what the run replaces, never an input of it.
      if (named) Problem(walk, host, "is the output as well; an input is never written over");
      return;
    }
    if (std::string why = UnstorableWhy(host, info); !why.empty()) {
      Skippable(walk, host, why);
      return;
    }
    children.push_back({host, {std::move(name), false}, id});
  } else {
    Skippable(walk, host, "not a regular file (" + KindOf(info.st_mode) + ")");
  }
}

void ListDirectory(Walk& walk, const fs::path& directory, std::vector<Child>& children) {
  std::error_code error;
  std::vector<std::pair<std::string, std::string>> names;  // upper-case, as on the host
  for (fs::directory_iterator it(directory, error), end; !error && it != end; it.increment(error)) {
    std::string name = it->path().filename().string();
    names.emplace_back(UpperAscii(name), name);
  }
  if (error) {
    Skippable(walk, directory, "cannot be read: " + error.message());
    return;
  }
  // In the order of the names they are stored under.
  std::sort(names.begin(), names.end());
  for (auto& [upper, name] : names) Examine(walk, directory / name, name, children);
}

void StoreChildren(Walk& walk, const std::string& storedDirectory, std::vector<Child>& children);

void StoreDirectory(Walk& walk, const Child& directory, const std::string& stored) {
  std::vector<Child> children;
  walk.open.insert(directory.id);
  const std::size_t filesBefore = walk.out.files.size();
  const std::size_t problemsBefore = walk.out.problems.size();
  ListDirectory(walk, directory.host, children);
  StoreChildren(walk, stored, children);
  walk.open.erase(directory.id);
  // Told apart from a directory whose files were all refused, which is told file by file.
  if (walk.out.files.size() == filesBefore && walk.out.problems.size() == problemsBefore) {
    walk.out.emptyDirectories.push_back(directory.host);
  }
}

std::string TakenWhy(const NameSpace& space, const std::string& stored,
                     const std::string& component, bool directory) {
  const bool byDirectory = space.taken.at(component);
  std::string why = "stored name " + stored + " is already taken by ";
  if (byDirectory) return why + "a directory";
  return why + (directory ? "a file" : "another file");
}

void StoreChildren(Walk& walk, const std::string& storedDirectory, std::vector<Child>& children) {
  std::vector<NameRequest> requests;
  for (const Child& child : children) requests.push_back(child.request);
  NameSpace& space = walk.spaces[storedDirectory];
  const std::vector<NameGrant> grants = NameChildren(space, requests, walk.request.shortNames);
  for (std::size_t i = 0; i < children.size(); ++i) {
    const Child& child = children[i];
    const NameGrant& grant = grants[i];
    // A name that does not fit still has its contents looked at, so that every fault shows.
    std::string component =
        grant.component.empty() ? UpperAscii(child.request.hostName) : grant.component;
    std::string stored = storedDirectory.empty() ? component : storedDirectory + "\\" + component;
    switch (grant.fault) {
      case NameFault::kNone:
        break;
      case NameFault::kDoesNotFit:
        Problem(walk, child.host,
                "cannot be stored under a DOS 8.3 name: \"" + child.request.hostName + "\" " +
                    grant.why,
                true);
        if (child.request.directory) StoreDirectory(walk, child, stored);
        continue;
      case NameFault::kTaken:
        Problem(walk, child.host, TakenWhy(space, stored, component, child.request.directory));
        continue;
      case NameFault::kNoTailLeft:
        Problem(walk, child.host, "no short name is left for it in its directory");
        continue;
    }
    std::string why;
    std::optional<std::string> encoded = EncodeName(stored, why);
    if (!encoded) {
      Problem(walk, child.host, "cannot be stored: \"" + stored + "\" " + why);
      continue;
    }
    if (encoded->size() > kStoredNameLimit) {
      Problem(walk, child.host, "the stored name would be longer than 255 characters");
      continue;
    }
    if (grant.shortened) walk.out.mappings.push_back({child.host, *encoded});
    if (child.request.directory) {
      StoreDirectory(walk, child, stored);
    } else {
      walk.out.files.push_back({child.host, *encoded});
    }
  }
}

// The name a directory given on the command line is stored under; empty when it has none of
// its own ("." or "..", "/", "a/..").
std::string OwnName(const std::string& input) {
  std::string text = input;
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  fs::path name = fs::path(text).lexically_normal().filename();
  if (name == "." || name == "..") return {};
  return name.string();
}

}  // namespace

CollectedInputs CollectInputs(const InputRequest& request) {
  CollectedInputs out;
  Walk walk{request, out, {}, {}, {request.outputs.begin(), request.outputs.end()}};
  struct stat info {};
  std::vector<Child> top;
  std::vector<FileId> spread;
  for (const std::string& input : request.inputs) {
    fs::path host(input);
    if (!request.base.empty() && host.is_relative()) host = request.base / host;
    std::error_code error;
    if (fs::is_directory(host, error) && OwnName(input).empty()) {
      if (stat(host.c_str(), &info) == 0) spread.push_back({info.st_dev, info.st_ino});
      ListDirectory(walk, host, top);
      continue;
    }
    Examine(walk, host, OwnName(input), top, true);
  }
  // Its contents stand at the top, so a link back to it would store them again and again.
  walk.open.insert(spread.begin(), spread.end());
  StoreChildren(walk, "", top);
  return out;
}

}  // namespace arv
