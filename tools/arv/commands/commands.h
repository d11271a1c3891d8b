// The commands of `arv`, each run from its options to an exit status.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/arv/commands/exit_status.h"
#include "tools/arv/shelf/scan_item.h"
#include "tools/arv/sources/read_session.h"

namespace arv {

struct ListOptions {
  ReadOptions read;
  bool json = false;
  bool image = false;  // the files on the disk image itself
};

struct ExtractOptions {
  ReadOptions read;
  std::string destination;  // empty: the current directory
  bool keepPaths = true;
  bool overwrite = false;
  bool skipExisting = false;  // -n: an existing file is kept, and that is no failure
  bool toStdout = false;      // the data of the entries, nothing else, on standard output
  bool lowercase = false;     // names written in lower case
  bool verbose = false;       // a line per entry as it is written
  bool salvage = false;       // keep what can be read of damaged entries, with a report
  std::string salvageSuffix = ".damaged";  // marks a damaged entry's file
  bool salvageInPlace = false;             // a damaged entry's file keeps the entry's name
  bool json = false;                       // the salvage report on standard output
};

struct CreateOptions {
  std::string archive;
  std::vector<std::string> inputs;
  std::string directory;  // -C: inputs are taken from here; empty: the current directory
  bool store = false;
  bool best = false;
  bool shortNames = false;
  bool strict = false;     // a file that cannot be stored refuses the run instead of being skipped
  std::string volumeSize;  // as given; empty: one volume
  bool overwrite = false;  // an archive (or volume) that stands already may be replaced
  bool quiet = false;
  bool verbose = false;
  bool json = false;
  std::string image;  // --image: the volumes go onto floppy images of this name (%d: disk)
  std::string label;  // of the images
  std::vector<std::string> addFiles;  // onto the first image beside the archive
  unsigned jobs = 0;  // entries coded at once; 0: as many as the cores this process may use
};

// `add` and `delete`: an archive rewritten with entries replaced, added or left out.
struct UpdateOptions {
  std::string archive;
  std::vector<std::string> inputs;  // add: files and directories; delete: patterns
  std::string directory;            // -C, as for create
  bool store = false;
  bool best = false;
  bool shortNames = false;
  bool update = false;        // add: only files newer than their entries replace them
  bool unixPatterns = false;  // delete
  std::string volumeSize;     // of the new set, when the archive spans disks
  bool quiet = false;
};

struct BindOptions {
  std::string output;  // "-": standard output
  bool overwrite = false;
  std::string bootstrap;
  std::string archive;
};

struct IdentifyOptions {
  std::vector<std::string> files;
  bool json = false;
  std::string hashes;  // "md5,sha256": checksums of each whole file; empty: none
};

ExitStatus RunList(const ListOptions& options);
// json: one document per entry (status, first bad offset) instead of messages and summary.
// verbose: a line "NAME: OK" (or FAILED) per entry on standard output.
ExitStatus RunTest(const ReadOptions& options, bool json, bool verbose = false);
ExitStatus RunExtract(const ExtractOptions& options);
ExitStatus RunCreate(const CreateOptions& options);
ExitStatus RunAdd(const UpdateOptions& options);
ExitStatus RunDelete(const UpdateOptions& options);
ExitStatus RunBind(const BindOptions& options);
ExitStatus RunInfo(const std::string& file);
ExitStatus RunIdentify(const IdentifyOptions& options);
ExitStatus RunScan(const ScanOptions& options);

// The whole command line; the process's exit status.
int RunArv(int argc, char** argv);

}  // namespace arv
