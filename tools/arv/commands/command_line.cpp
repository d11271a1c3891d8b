/*
 * Turns the argument list into option structures, runs the one command chosen and gives the
 * process its exit status. Each subcommand is declared with its options bound by reference to
 * fields of one CommandLine, which therefore has to stay alive through the parse. After Parse has
 * filled it, RunArv converts the fields kept as text, selects the code page and starts the
 * services, and RunChosen passes the structures to the command functions. Help, version and
 * command runs return through Finished, so lost output shows in the status.
 */
#include <CLI/CLI.hpp>

#include <cstdint>
#include <cstdio>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "archive/start_up.h"
#include "tools/arv/commands/commands.h"
#include "tools/arv/commands/worker_count.h"
#include "tools/arv/output/quit_signals.h"
#include "tools/arv/output/standard_output.h"
#include "tools/arv/shelf/content_digests.h"
#include "tools/arv/shelf/scan_workers.h"
#include "tools/arv/sources/disk_images.h"
#include "tools/arv/sources/image_damage.h"
#include "tools/arv/text/code_page.h"

namespace arv {
namespace {

constexpr const char* kFooter =
    "Exit status: 0 all done; 1 some entries failed or were skipped (the rest were still\n"
    "processed); 2 bad usage, an archive that cannot be opened or walked, or standard output\n"
    "that cannot be written.\n"
    "To run the installer of a set of floppy images, start setup with its first disk:\n"
    "  SETUP_DRIVE_A=disk1.img setup    (disk2.img, disk3.img, ... come along; see setup(1))\n"
    "See arv(1) for the details of every command.";

// Shared by AddPatterns and the delete command, so a change here alters the help of both.
constexpr const char* kPatternHelp =
    "Entries to take (default: all). DOS patterns: * and ? stand for characters within the 8 "
    "name or 3 extension characters (RAND* is RAND*.; write RAND*.* for every extension); "
    "*.* takes all. Without \\ or / a pattern matches the file-name part of each stored name; "
    "with one (DATA\\*.DAT) it matches the whole stored path, directory by directory. Case "
    "does not matter";

// AddHashes appends a phrase to this text, which is why it ends without a full stop.
constexpr const char* kHashesHelp =
    "Checksums to compute, separated by commas: crc32, md5, sha1, sha256";

// A whole number from 0 to `most`, checked before conversion so that "abc" is called what it is.
CLI::Validator WholeNumber(int64_t most) {
  // For the parser an empty return accepts the text and anything else is the error message. The
  // empty description keeps the check itself out of the help, where type_name already says N. The
  // other validators here follow the same form.
  return CLI::Validator(
      [most](std::string& text) -> std::string {
        // Digits only, so a sign or a blank is refused as well: "-1" and "+5" are both called not
        // a number.
        if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) {
          return "not a number: " + text;
        }
        // Eighteen digits always fit a long long, so with the length tested first std::stoll
        // cannot throw for range. With `most` at 2147483647, the text 2147483647 passes and
        // 2147483648 is too large.
        if (text.size() > 18 || std::stoll(text) > most) {
          return "too large: " + text + " (at most " + std::to_string(most) + ")";
        }
        return {};
      },
      "");
}

// A list of checksum names, as --hashes takes it.
CLI::Validator DigestList() {
  return CLI::Validator(
      [](std::string& text) -> std::string {
        std::string why;
        // Only the verdict is kept. The same text is parsed again after the command line is
        // accepted: by RunArv for test and scan, by RunIdentify for identify.
        return ParseDigestKinds(text, why) ? std::string() : why;
      },
      "");
}

// Shared by list, test and extract, each of which passes the ReadOptions inside its own structure.
void AddReadOptions(CLI::App& command, ReadOptions& read) {
  command
      .add_option("--offset", read.offset,
                  "Byte position where the archive begins inside its file (default: found by "
                  "itself in a bound program, else 0)")
      ->check(WholeNumber(INT32_MAX))
      ->type_name("N");
  // An option bound to a list would go on taking the words after it, so `--disk d2 A.ARV` would
  // swallow the archive as a second disk. With extra arguments off, each --disk takes one path,
  // and repeated ones are appended in the order given, which is the disk order.
  command
      .add_option("--disk", read.disks,
                  "Directory, disk image or volume file (SETUPMN.002) that holds the next disk "
                  "of a spanned archive; repeat for each further disk, in order")
      ->allow_extra_args(false)
      ->check(CLI::ExistingPath.description(""))
      ->type_name("PATH");
  command
      .add_option("--name", read.name,
                  "The archive on a disk image ARCHIVE (default SETUPMN.ARV, else the only "
                  "*.ARV)")
      ->type_name("NAME");
  command.add_flag("--skip-missing-disks", read.skipMissingDisks,
                   "Go on past a disk of a spanned archive that is not there, with the next one "
                   "present; entries with a piece on a missing disk are named (exit status 1)");
  command.add_flag("--from-here", read.fromHere,
                   "ARCHIVE may be a later disk of a spanned archive: begin with the first entry "
                   "that begins on it (later disks are asked for as usual)");
}

// Call this after AddArchive. The parser deals bare words to positionals in the order they were
// declared, so the first word becomes ARCHIVE and this list takes the rest. No pattern at all
// leaves the list empty.
void AddPatterns(CLI::App& command, ReadOptions& read) {
  command.add_option("PATTERN", read.patterns, kPatternHelp)->type_name("");
  command.add_flag("--unix-patterns", read.unixPatterns,
                   "Match patterns against the whole stored path as a Unix shell would (* also "
                   "crosses dots and directories), ignoring case");
}

void AddArchive(CLI::App& command, std::string& archive) {
  command.add_option("ARCHIVE", archive, "The archive file, or a disk image")
      ->required()
      ->type_name("");
}

// The commands that offer this option all write to the same string. That works because a run has
// at most one command. An empty string after the parse means the option was not given, and RunArv
// then takes kDefaultCodePage.
void AddCodePage(CLI::App& command, std::string& codePage) {
  command
      .add_option("--codepage", codePage,
                  "The DOS code page stored names are written in (default CP437; 850, CP866, "
                  "...: any single-byte page iconv knows)")
      ->type_name("PAGE");
}

// `names`: "-j,--jobs", or "--jobs" where -j means something else.
void AddJobs(CLI::App& command, unsigned& jobs, const std::string& names, const char* what) {
  // `what` completes the help sentence: "decoded" for test and extract, "compressed" for create.
  // WholeNumber lets 0 through, so a second check turns away the text "0" with a message of its
  // own.
  command
      .add_option(names, jobs,
                  std::string("Work on N entries at once, each ") + what +
                      " on a core of its own (default: as many as the cores arv may use; 1: "
                      "one after the other); the result is the same")
      ->check(WholeNumber(kMostJobs))
      ->check(CLI::Validator(
          [](std::string& text) -> std::string { return text == "0" ? "at least 1" : ""; }, ""))
      ->type_name("N");
}

void AddQuiet(CLI::App& command, bool& quiet) {
  command.add_flag("-q,--quiet", quiet, "No progress line and no summary");
}

// `--hashes LIST`; `of` says of what and where the checksums go.
CLI::Option* AddHashes(CLI::App& command, std::string& list, const char* of) {
  // The list is stored as text; the check only judges it. The option is returned so that a caller
  // can add its own exclusions, as test does with --verbose.
  return command.add_option("--hashes", list, std::string(kHashesHelp) + of)
      ->check(DigestList())
      ->type_name("LIST");
}

// What create and add store, and how: `more` adds to the help of the plain option.
void AddSourceDirectory(CLI::App& command, std::string& directory, const char* more) {
  command
      .add_option("-C,--directory", directory,
                  std::string("Take the files and directories named from DIR") + more)
      ->type_name("DIR");
}

void AddShortNames(CLI::App& command, bool& shortNames, const char* more) {
  command.add_flag(
      "--short-names", shortNames,
      std::string("Store names that do not fit 8.3 under short names such as LONGNA~1.TXT") + more);
}

void AddCompression(CLI::App& command, bool& store, bool& best, const char* moreOnBest) {
  command.add_flag("--store", store, "Store the data as it is (no compression)");
  command.add_flag("--best", best, std::string("Compress harder, more slowly") + moreOnBest);
}

// Being required, the list holds at least one name once parsing has succeeded. It takes every bare
// word left over, so ARCHIVE has to be declared before it.
void AddStoredFiles(CLI::App& command, std::vector<std::string>& inputs) {
  command.add_option("FILE", inputs, "Files and directories to store")->required();
}

// `arv help [COMMAND]`: the usage on standard output. (The parser's own help() would describe
// `help`, the command that was given.)
int ShowHelp(CLI::App& app, const std::string& topic) {
  if (topic.empty()) {
    PutOut(app.get_formatter()->make_help(&app, app.get_name(), CLI::AppFormatMode::Normal));
    return 0;
  }
  // With an empty filter the parser returns every declared subcommand; without an argument it
  // returns only those given on the command line, which here would be `help` itself.
  for (CLI::App* command : app.get_subcommands({})) {
    // check_name also matches aliases, so `arv help x` explains extract.
    if (command->check_name(topic)) {
      PutOut(command->help(app.get_name()));
      return 0;
    }
  }
  std::fprintf(stderr, "arv: %s: no such command; see 'arv help'\n", topic.c_str());
  return ToProcessStatus(ExitStatus::Unusable);
}

// The exit status, made 2 when standard output could not take everything.
int Finished(int status) {
  // A run that had already ended with 1 becomes 2 as well: output that was not written outweighs
  // entries that failed.
  return FinishStandardOutput() ? status : ToProcessStatus(ExitStatus::Unusable);
}

// What the parser fills in, for every command.
struct CommandLine {
  // Empty until --codepage is given.
  std::string codePage;
  ListOptions list;
  ReadOptions test;
  // Kept beside `test` because RunTest takes these two as arguments of their own, not as part of
  // ReadOptions.
  bool testJson = false;
  bool testVerbose = false;
  // The text of --hashes; RunArv turns it into test.hashes once the parse has succeeded.
  std::string testHashes;
  ExtractOptions extract;
  // RunArv stores the opposite of this in extract.keepPaths, so directory parts are kept unless -j
  // is given.
  bool junkPaths = false;
  bool keepPaths = false;  // accepted and ignored
  CreateOptions create;
  UpdateOptions add;
  // Same type as `add`, but for delete its `inputs` hold patterns, not files.
  UpdateOptions remove;
  BindOptions bind;
  std::string imageFile;
  bool imageDamage = false;
  std::string infoFile;
  IdentifyOptions identify;
  ScanOptions scan;
  std::string scanHashes;
  // 0 means that -j was not given, as the option's range begins at 1.
  unsigned scanJobs = 0;
  // The text "K/N" as typed; RunArv splits it into the two numbers of `scan`.
  std::string scanShard;
  std::string helpTopic;
};

// Pointers to subcommands that the parser's App owns, valid as long as that App is. A subcommand
// converts to true once it was given on the command line, and RunChosen relies on that to find the
// one to run.
struct Commands {
  CLI::App* list;
  CLI::App* test;
  CLI::App* extract;
  CLI::App* create;
  CLI::App* add;
  CLI::App* remove;
  CLI::App* bind;
  CLI::App* image;
  CLI::App* info;
  CLI::App* identify;
  CLI::App* scan;
  CLI::App* help;
};

CLI::App* AddListCommand(CLI::App& app, CommandLine& line) {
  ListOptions& list = line.list;
  CLI::App* listCommand =
      app.add_subcommand("list",
                         "One row per entry: method, sizes, ratio, CRC, date, time, "
                         "attributes, disks; then a total line");
  listCommand->alias("l");
  AddReadOptions(*listCommand, list.read);
  AddCodePage(*listCommand, line.codePage);
  listCommand->add_flag("--json", list.json, "One JSON document instead of the table");
  // With this flag RunChosen calls RunListImage with ARCHIVE as the image's path. The other
  // options of list are not passed on in that case.
  listCommand->add_flag("--image", list.image,
                        "List the files on the disk image ARCHIVE instead (as ls-image)");
  AddArchive(*listCommand, list.read.archive);
  AddPatterns(*listCommand, list.read);
  return listCommand;
}

CLI::App* AddTestCommand(CLI::App& app, CommandLine& line) {
  ReadOptions& test = line.test;
  CLI::App* testCommand = app.add_subcommand(
      "test", "Decode every entry and check its size and CRC; nothing is written");
  testCommand->alias("t");
  AddReadOptions(*testCommand, test);
  AddCodePage(*testCommand, line.codePage);
  AddQuiet(*testCommand, test.quiet);
  AddJobs(*testCommand, test.jobs, "-j,--jobs", "decoded");
  testCommand->add_flag("--json", line.testJson,
                        "One JSON document: per entry its status and first bad offset, read "
                        "on past damage");
  // `excludes` looks the other option up by name at once and throws if it is not declared yet, so
  // --json has to come before this and --verbose before --hashes below. An exclusion holds in both
  // directions. Thus -v rules out both --json and --hashes, while those two may be used together.
  testCommand
      ->add_flag("-v,--verbose", line.testVerbose,
                 "A line for each entry on standard output: NAME: OK, or NAME: FAILED")
      ->excludes("--json");
  AddHashes(*testCommand, line.testHashes,
            " (of each entry's content, as sha256sum -c reads them, or in the JSON document)")
      ->excludes("--verbose");
  AddArchive(*testCommand, test.archive);
  AddPatterns(*testCommand, test);
  return testCommand;
}

// A suffix that marks a salvaged file: a name's tail, never a path.
CLI::Validator SuffixText() {
  return CLI::Validator(
      [](std::string& text) -> std::string {
        // A slash would move the salvaged file into another directory. An empty suffix would give
        // it the entry's own name, which is what --salvage-in-place asks for openly.
        if (text.empty() || text.find('/') != std::string::npos ||
            text.find('\0') != std::string::npos) {
          return "a suffix is neither empty nor holds a /";
        }
        return {};
      },
      "");
}

// Where extract writes, and what it does with files that stand there; the -n option.
CLI::Option* AddPlacementOptions(CLI::App& command, CommandLine& line) {
  // The -n option is returned because AddSalvageOptions has to exclude it, and it refers to it by
  // pointer instead of by name.
  ExtractOptions& extract = line.extract;
  command
      .add_option("-d,--directory", extract.destination,
                  "Destination directory, created when the first file is written (default: "
                  "the current directory)")
      ->type_name("DIR");
  // Declared before --keep-paths, whose exclusion looks this option up by name.
  command.add_flag("-j,--junk-paths", line.junkPaths,
                   "Write every entry directly into the destination, without the "
                   "directory parts of its stored name");
  command
      .add_flag("--keep-paths", line.keepPaths,
                "Accepted for old scripts; changes nothing, as directory parts are kept by "
                "default")
      ->excludes("--junk-paths");
  CLI::Option* overwrite =
      command.add_flag("--overwrite", extract.overwrite,
                       "Replace existing files (otherwise they are kept and the entry is "
                       "skipped)");
  CLI::Option* skipExisting = command.add_flag(
      "-n,--skip-existing", extract.skipExisting,
      "Never replace a file: an existing one is kept, and a run that kept only existing files "
      "still succeeds (exit status 0)");
  // The two give opposite orders for an existing file, so the parser refuses them together. With
  // neither, the file is kept and its entry counts as skipped.
  skipExisting->excludes(overwrite);
  return skipExisting;
}

// Call this after --stdout has been declared on the same command, since the exclusion below finds
// it by name. The options that need --salvage are refused without it, while --salvage itself works
// without them.
void AddSalvageOptions(CLI::App& command, ExtractOptions& extract, CLI::Option* skipExisting) {
  CLI::Option* salvage = command.add_flag(
      "--salvage", extract.salvage,
      "Keep what can be read of a damaged entry, as NAME.damaged: a stored entry with its "
      "unreadable bytes zeroed, a compressed one up to its first damage; report in "
      "DIR/arv-salvage.json");
  // Salvage makes files and a report in the destination, whereas --stdout writes only the entries'
  // data.
  salvage->excludes("--stdout");
  salvage->excludes(skipExisting);
  CLI::Option* suffix =
      command
          .add_option("--salvage-suffix", extract.salvageSuffix,
                      "With --salvage: what marks a damaged entry's file (default .damaged)")
          ->needs(salvage)
          ->check(SuffixText())
          ->type_name("SUFFIX");
  // A file that keeps the entry's own name has no place for a suffix, so the two options exclude
  // each other.
  command
      .add_flag("--salvage-in-place", extract.salvageInPlace,
                "With --salvage: a damaged entry's file keeps the entry's own name")
      ->needs(salvage)
      ->excludes(suffix);
  command
      .add_flag("--json", extract.json,
                "With --salvage: the report on standard output instead of the summary")
      ->needs(salvage);
}

CLI::App* AddExtractCommand(CLI::App& app, CommandLine& line) {
  ExtractOptions& extract = line.extract;
  CLI::App* extractCommand = app.add_subcommand(
      "extract", "Extract the entries whose names match the patterns (default: all)");
  extractCommand->alias("x");
  AddReadOptions(*extractCommand, extract.read);
  AddCodePage(*extractCommand, line.codePage);
  AddQuiet(*extractCommand, extract.read.quiet);
  // No short form here: on this command -j is --junk-paths, unlike on test and create.
  AddJobs(*extractCommand, extract.read.jobs, "--jobs", "decoded");
  // The order of the next calls matters: this one yields the -n option, then --stdout is declared,
  // and AddSalvageOptions depends on both.
  CLI::Option* skipExisting = AddPlacementOptions(*extractCommand, line);
  extractCommand->add_flag("-p,--stdout", extract.toStdout,
                           "Write the data of the entries to standard output, nothing else");
  extractCommand->add_flag("-L,--lowercase", extract.lowercase, "Write names in lower case");
  extractCommand->add_flag("-v,--verbose", extract.verbose,
                           "A line for each entry as it is written");
  AddSalvageOptions(*extractCommand, extract, skipExisting);
  AddArchive(*extractCommand, extract.read.archive);
  AddPatterns(*extractCommand, extract.read);
  return extractCommand;
}

// --image and what goes with it: the set written straight onto floppy images.
void AddImageOptions(CLI::App& command, CreateOptions& create) {
  // The two options after this one need it and take its pointer, so it is declared first. --image
  // can be given without either of them.
  CLI::Option* image =
      command
          .add_option("--image", create.image,
                      "Write the set straight onto FAT12 floppy images IMAGE (%d: the disk "
                      "number, as in out/disk%d.img), of the floppy size --volume-size gives "
                      "(default 1.44M); ARCHIVE is the archive's 8.3 name on the disks")
          ->type_name("IMAGE");
  // One file for each --add-file, for the same reason as with --disk: otherwise the option would
  // also take ARCHIVE and the FILEs that follow it.
  command
      .add_option("--add-file", create.addFiles,
                  "With --image: put FILE on the first disk beside the archive (setup "
                  "program, SETUP.INF, a readme); repeat for each")
      ->allow_extra_args(false)
      ->needs(image)
      ->type_name("FILE");
  command
      .add_option("--label", create.label,
                  "With --image: the disks' volume label, up to 11 characters (%d: the disk "
                  "number)")
      ->needs(image)
      ->type_name("LABEL");
}

CLI::App* AddCreateCommand(CLI::App& app, CommandLine& line) {
  CreateOptions& create = line.create;
  CLI::App* createCommand = app.add_subcommand(
      "create",
      "Make an archive of files and directories, stored under upper-case 8.3 names; a directory "
      "is stored under its own name");
  createCommand->alias("c");
  AddSourceDirectory(*createCommand, create.directory,
                     " (the archive's path stays relative to the current directory)");
  AddShortNames(*createCommand, create.shortNames, " (each one printed) instead of refusing them");
  createCommand->add_flag("--strict", create.strict,
                          "Refuse the run when a file cannot be stored (unreadable, a FIFO or "
                          "device, a loop of links, 2 GiB or more) instead of skipping it "
                          "with a warning (exit status 1)");
  AddCodePage(*createCommand, line.codePage);
  AddCompression(*createCommand, create.store, create.best,
                 " (an entry that does not shrink is stored either way)");
  // Kept as text; nothing here checks the size, so a wrong one passes the parser and is left to
  // the command.
  createCommand
      ->add_option("--volume-size", create.volumeSize,
                   "Span the archive over disks of at most SIZE each: bytes, 1440k, 2M, "
                   "or a floppy size 360k, 720k, 1.2M, 1.44M, 1.68M, 2.88M; ARCHIVE in "
                   ".../disk1/, further volumes in .../disk2/, ...")
      ->type_name("SIZE");
  AddImageOptions(*createCommand, create);
  createCommand->add_flag("--overwrite", create.overwrite,
                          "Replace an existing archive, or existing volumes of a spanned one "
                          "(otherwise it is refused); never one of the FILEs");
  createCommand->add_flag("-v,--verbose", create.verbose,
                          "One line per entry with the method it got");
  createCommand->add_flag("--json", create.json,
                          "One JSON document about the archive written, instead of the summary");
  AddQuiet(*createCommand, create.quiet);
  AddJobs(*createCommand, create.jobs, "-j,--jobs", "compressed");
  // The parser does not take a lone - for an option, so it arrives here as the archive's name.
  // This positional stands before FILE: in `arv create A.ARV X Y` the archive is A.ARV and the
  // inputs are X and Y.
  createCommand
      ->add_option("ARCHIVE", create.archive,
                   "The archive file to write; - writes it to standard output (not a terminal)")
      ->required();
  AddStoredFiles(*createCommand, create.inputs);
  return createCommand;
}

// Used by add and delete, the two commands that write an existing archive anew. The size is stored
// as text, as create stores its own.
void AddSpannedSize(CLI::App& command, UpdateOptions& options) {
  command
      .add_option("--volume-size", options.volumeSize,
                  "When ARCHIVE is the first disk of a spanned set: the size of the disks of "
                  "the set written in its place, as create takes it")
      ->type_name("SIZE");
}

CLI::App* AddAddCommand(CLI::App& app, CommandLine& line) {
  UpdateOptions& add = line.add;
  CLI::App* command = app.add_subcommand(
      "add",
      "Add files to an archive, replacing entries of the same name; the other entries are "
      "copied as they are stored");
  command->alias("a");
  AddSourceDirectory(*command, add.directory, "");
  // -u is a choice of this command only; delete leaves the same field of its UpdateOptions as it
  // was initialised.
  command->add_flag("-u,--update", add.update,
                    "Replace an entry only with a file newer than it (new files are added)");
  AddShortNames(*command, add.shortNames, "");
  AddCodePage(*command, line.codePage);
  AddCompression(*command, add.store, add.best, "");
  AddSpannedSize(*command, add);
  AddQuiet(*command, add.quiet);
  command->add_option("ARCHIVE", add.archive, "The archive (or first disk's volume) to change")
      ->required();
  AddStoredFiles(*command, add.inputs);
  return command;
}

CLI::App* AddDeleteCommand(CLI::App& app, CommandLine& line) {
  UpdateOptions& remove = line.remove;
  CLI::App* command = app.add_subcommand(
      "delete",
      "Remove the entries whose names match the patterns from an archive; the others are "
      "copied as they are stored");
  command->alias("d");
  AddCodePage(*command, line.codePage);
  command->add_flag("--unix-patterns", remove.unixPatterns,
                    "Match patterns against the whole stored path as a Unix shell would");
  AddSpannedSize(*command, remove);
  AddQuiet(*command, remove.quiet);
  command->add_option("ARCHIVE", remove.archive, "The archive (or first disk's volume) to change")
      ->required();
  // Required here, unlike in AddPatterns: `arv delete A.ARV` without a pattern is refused as bad
  // usage and does not come to mean every entry.
  command->add_option("PATTERN", remove.inputs, kPatternHelp)->required()->type_name("");
  return command;
}

CLI::App* AddBindCommand(CLI::App& app, CommandLine& line) {
  BindOptions& bind = line.bind;
  CLI::App* bindCommand = app.add_subcommand(
      "bind",
      "Append an archive to a copy of the bootstrap and record it in its configuration "
      "block");
  bindCommand
      ->add_option("-o,--output", bind.output,
                   "The bound program to write; - writes it to standard output (not a terminal)")
      ->required();
  bindCommand->add_flag("--overwrite", bind.overwrite,
                        "Replace an existing OUT (otherwise it is refused); never an input");
  // The order of these two declarations is the order on the command line: the bootstrap first,
  // then the archive. Swapping them would swap the meaning of the words in existing scripts.
  bindCommand->add_option("BOOTSTRAP", bind.bootstrap, "The bootstrap program")->required();
  bindCommand->add_option("ARCHIVE", bind.archive, "The archive (one volume)")->required();
  return bindCommand;
}

CLI::App* AddIdentifyCommand(CLI::App& app, CommandLine& line) {
  IdentifyOptions& identify = line.identify;
  CLI::App* command = app.add_subcommand(
      "identify",
      "Tell what each file is from its headers: an archive volume, a program with an archive "
      "appended, a disk image and the archives on it, or not ours");
  AddCodePage(*command, line.codePage);
  command->add_flag("--json", identify.json, "One JSON object per file, one per line");
  // The text goes straight into the command's own options and is parsed by RunIdentify. Test and
  // scan instead use separate text fields that RunArv converts.
  AddHashes(*command, identify.hashes,
            " (of each whole file; without --json the checksum lines only)");
  command->add_option("FILE", identify.files, "The files to identify")->required();
  return command;
}

// "K/N" with 1 <= K <= N.
CLI::Validator ShardText() {
  return CLI::Validator(
      [](std::string& text) -> std::string {
        unsigned part = 0, parts = 0;
        char end = 0;
        // The %c catches anything after the second number, so exactly two conversions mean a clean
        // K/N: "2/4" gives two, "2/4x" gives three and "2" gives one. "0/4" fails on part == 0 and
        // "5/4" on part > parts. An N of 0 fails too, as no K from 1 up can fit it.
        if (std::sscanf(text.c_str(), "%u/%u%c", &part, &parts, &end) != 2 || part == 0 ||
            part > parts || parts > 1000000) {
          return "not a shard K/N with 1 <= K <= N: " + text;
        }
        return {};
      },
      "");
}

CLI::App* AddScanCommand(CLI::App& app, CommandLine& line) {
  ScanOptions& scan = line.scan;
  CLI::App* command = app.add_subcommand(
      "scan",
      "Walk a folder, identify every file, group the disks of each set, test each set: one "
      "line per item");
  AddCodePage(*command, line.codePage);
  command->add_flag("--json", scan.json, "One JSON object per item, one per line");
  AddHashes(*command, line.scanHashes, " (of each whole file of an item)");
  // The range refuses 0, which leaves 0 free to mean that the option was not given. The emptied
  // description keeps the range out of the help.
  command
      ->add_option("-j,--jobs", line.scanJobs,
                   "Items scanned at once, each in a process of its own (default: the cores "
                   "this process may use); the output is the same whatever N")
      ->check(CLI::Range(1u, 256u).description(""))
      ->type_name("N");
  command
      ->add_option("--extract-to", scan.extractTo,
                   "Extract each set's archive into OUT/ITEM, ITEM being the item's path")
      ->type_name("OUT");
  // Checked here but stored as text, because one option fills two numbers; RunArv reads them out
  // later.
  command
      ->add_option("--shard", line.scanShard,
                   "Scan only part K of N of the items, chosen by a hash of each item's path: "
                   "the N parts together are the whole")
      ->check(ShardText())
      ->type_name("K/N");
  command->add_option("DIR", scan.root, "The folder to scan")->required();
  return command;
}

Commands AddCommands(CLI::App& app, CommandLine& line) {
  Commands commands{};
  commands.list = AddListCommand(app, line);
  commands.test = AddTestCommand(app, line);
  commands.extract = AddExtractCommand(app, line);
  commands.create = AddCreateCommand(app, line);
  commands.add = AddAddCommand(app, line);
  commands.remove = AddDeleteCommand(app, line);
  commands.bind = AddBindCommand(app, line);

  commands.image =
      app.add_subcommand("ls-image", "List the files on a FAT disk image, with its volume label");
  AddCodePage(*commands.image, line.codePage);
  // The flag makes RunChosen call RunImageDamage on the image in place of RunListImage.
  commands.image->add_flag("--damage", line.imageDamage,
                           "List what cannot be read instead: the unreadable sectors, the files "
                           "they lie under, and the archive entries whose data lies there");
  commands.image->add_option("IMAGE", line.imageFile, "The disk image")->required();

  commands.info = app.add_subcommand(
      "info", "Show a bootstrap's configuration block and whether a sound archive is appended");
  AddCodePage(*commands.info, line.codePage);
  commands.info->add_option("FILE", line.infoFile, "The bootstrap program")->required();
  commands.identify = AddIdentifyCommand(app, line);
  commands.scan = AddScanCommand(app, line);

  // The help shows what an option takes in words (N, DIR, SIZE), never the parser's own types.
  for (CLI::App* command : app.get_subcommands({})) {
    for (CLI::Option* option : command->get_options({})) {
      // TEXT is the parser's own type name for strings. An option given a name such as DIR no
      // longer has it and is left alone. The loop sees only the commands declared so far, so help,
      // added below, blanks the type of its argument itself.
      if (option->get_type_name() == "TEXT") option->type_name("");
    }
  }

  commands.help = app.add_subcommand("help", "Show how to use arv, or one command");
  commands.help->add_option("COMMAND", line.helpTopic, "The command to explain")->type_name("");
  return commands;
}

// Parses the command line; the exit status when the run ends there (help, version, a mistake).
std::optional<int> Parse(CLI::App& app, int argc, char** argv) {
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    // The parser reports help and version by exception too, with exit code 0. Their text is caught
    // in a string and sent through PutOut, so that Finished can notice when it could not be
    // written.
    if (error.get_exit_code() == 0) {  // --help, --version
      std::ostringstream out;
      const int status = app.exit(error, out, std::cerr);
      PutOut(out.str());
      return Finished(status);
    }
    // Words the parser could not place. When no command was recognised, the first of them is taken
    // for a mistyped command: `arv lst A.ARV` is answered with "lst: no such command". In the
    // other cases the parser's own message is shown.
    const std::vector<std::string> extras = app.remaining();
    if (app.get_subcommands().empty() && !extras.empty()) {
      std::fprintf(stderr, "arv: %s: no such command; see 'arv help'\n", extras[0].c_str());
    } else {
      std::fprintf(stderr, "arv: %s\narv: see 'arv help' for the usage\n", error.what());
    }
    return ToProcessStatus(ExitStatus::Unusable);
  }
  // Giving no command is valid for the parser but bad usage for arv, so the usage goes to standard
  // error with status 2. `arv help` prints it on standard output with status 0.
  if (app.get_subcommands().empty()) {
    std::fputs(app.help().c_str(), stderr);
    return ToProcessStatus(ExitStatus::Unusable);
  }
  return std::nullopt;
}

// The parser accepts at most one command, so no more than one of these tests succeeds and no
// result overwrites another. A new command needs a line here as well: without it the starting
// value Unusable would be returned although nothing was run.
ExitStatus RunChosen(const Commands& commands, const CommandLine& line) {
  ExitStatus status = ExitStatus::Unusable;
  if (*commands.list) {
    // `list --image` and `ls-image` without --damage end in the same call, differing only in which
    // field holds the path.
    status =
        line.list.image ? RunListImage(kArchiveDrive, line.list.read.archive) : RunList(line.list);
  }
  if (*commands.image) {
    status = line.imageDamage ? RunImageDamage(kArchiveDrive, line.imageFile)
                              : RunListImage(kArchiveDrive, line.imageFile);
  }
  if (*commands.test) status = RunTest(line.test, line.testJson, line.testVerbose);
  if (*commands.extract) status = RunExtract(line.extract);
  if (*commands.create) status = RunCreate(line.create);
  if (*commands.add) status = RunAdd(line.add);
  if (*commands.remove) status = RunDelete(line.remove);
  if (*commands.bind) status = RunBind(line.bind);
  if (*commands.info) status = RunInfo(line.infoFile);
  if (*commands.identify) status = RunIdentify(line.identify);
  if (*commands.scan) status = RunScan(line.scan);
  return status;
}

}  // namespace

int RunArv(int argc, char** argv) {
  CLI::App app{"arv - list, test, extract, create, change and bind archives of the setup format",
               "arv"};
  app.footer(kFooter);
  // None is allowed so that Parse can answer that case itself. The upper limit of one is what
  // RunChosen and the shared code page string depend on.
  app.require_subcommand(0, 1);
  app.set_version_flag("--version", std::string("arv ") + ARV_VERSION);
  // The options declared next keep references into this object, so it must not be moved or copied
  // in place of the original before the parse is over.
  CommandLine line;
  const Commands commands = AddCommands(app, line);
  if (std::optional<int> ended = Parse(app, argc, argv)) return *ended;
  // Help is answered before the code page is chosen and the archive services start, as it needs
  // neither.
  if (*commands.help) return Finished(ShowHelp(app, line.helpTopic));
  line.extract.keepPaths = !line.junkPaths;
  std::string unused;
  // The result is dereferenced without a test because DigestList accepted the same text during the
  // parse. If that check were taken off the option, a bad name would be dereferenced as an empty
  // optional here. The next line relies on the same check.
  if (!line.testHashes.empty()) line.test.hashes = *ParseDigestKinds(line.testHashes, unused);
  if (!line.scanHashes.empty()) line.scan.hashes = *ParseDigestKinds(line.scanHashes, unused);
  line.scan.jobs = WorkerCount(line.scanJobs);
  if (!line.scanShard.empty()) {
    // The count of conversions is not looked at, since ShardText has already accepted the text.
    // Without --shard both numbers keep their initial values.
    std::sscanf(line.scanShard.c_str(), "%u/%u", &line.scan.shardPart, &line.scan.shardParts);
  }
  std::string why;
  // The parser does not check the page's name, so an unknown one first shows here. It ends the run
  // with status 2 before a command has opened or written anything.
  if (!SelectCodePage(line.codePage.empty() ? kDefaultCodePage : line.codePage, why)) {
    std::fprintf(stderr, "arv: %s\n", why.c_str());
    return ToProcessStatus(ExitStatus::Unusable);
  }

  // Reached only when a command is about to run: help, version and usage mistakes have returned by
  // now. Both calls come before RunChosen, so the commands find the services started and the quit
  // handlers in place.
  StartArchiveServices();
  InstallQuitHandlers();
  // Finished is applied last, when the command has produced all its output, so a failed write can
  // still change the status.
  return Finished(ToProcessStatus(RunChosen(commands, line)));
}

}  // namespace arv
