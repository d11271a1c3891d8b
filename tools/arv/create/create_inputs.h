// What `arv create` stores: the files that the command line names and those below the
// directories it names, each with its stored name. A directory named is stored under its own
// name; "." and the like (no name of their own) give their contents.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace arv {

struct InputFile {
  std::filesystem::path host;
  std::string stored;  // upper-case 8.3 components joined with backslashes, in the code page
};

// A host file or directory whose stored component was made short.
struct NameMapping {
  std::filesystem::path host;
  std::string stored;  // the whole stored name down to the shortened component (code page)
};

struct InputProblem {
  std::filesystem::path host;
  std::string why;
  bool doesNotFit = false;  // a name that --short-names would have shortened
  // Met in a real tree and passed over unless --strict: a file that cannot be read, a FIFO,
  // socket or device, a loop of links, a file too large for the format.
  bool skippable = false;
};

// An entry of the format holds at most this many bytes: sizes are signed 32-bit numbers.
inline constexpr int64_t kLargestEntry = 2147483647;

struct InputRequest {
  std::vector<std::string> inputs;
  std::filesystem::path base;  // relative inputs are taken from here; empty: the current one
  // The files the run writes over (device and inode): refused when named, left out when met
  // below a directory named.
  std::vector<std::pair<dev_t, ino_t>> outputs;
  bool shortNames = false;
};

struct CollectedInputs {
  std::vector<InputFile> files;        // in archive order
  std::vector<NameMapping> mappings;   // in the order met
  std::vector<InputProblem> problems;  // every one, in the order met
  // Directories with no file to store below them: the format keeps a directory only in the
  // names of the files in it.
  std::vector<std::filesystem::path> emptyDirectories;
};

// Walks the inputs in the order given, each directory's children sorted by their upper-case
// names. Links are followed, links to directories too, but never back into a directory that
// contains them.
CollectedInputs CollectInputs(const InputRequest& request);

}  // namespace arv
