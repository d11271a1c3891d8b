/*
 * Declares the command line of arv with CLI11 and passes control to the subcommand chosen. RunArv
 * ties the options to fields of local structs, so parsing fills these in place and the matching
 * Run function reads them afterwards. Help and usage errors leave before StartUp and
 * InstallQuitHandlers are called. Options that several commands share are added by helpers, so
 * that they keep the same names, checks and help texts.
 */
#include <CLI/CLI.hpp>

#include <cstdint>

#include "decoder/chunk_decoder.h"
#include "fileservices/error_texts.h"
#include "tools/arv/commands.h"
#include "tools/arv/quit_signals.h"

namespace arv {
namespace {

// These numbers are a promise to scripts. RunArv returns them through ToProcessStatus, so a change
// there has to be made here as well.
constexpr const char* kFooter =
    "Exit status: 0 all done; 1 some entries failed or were skipped (the rest were still\n"
    "processed); 2 bad usage, or an archive that cannot be opened or walked.\n"
    "See arv(1) for the details of every command.";

// Used by list, test and extract. CLI11 stores into `read` during parsing, so it must outlive
// app.parse; the structs in RunArv do.
void AddReadOptions(CLI::App& command, ReadOptions& read) {
  // Archive positions are signed 32-bit numbers, so a negative offset or one above INT32_MAX is
  // turned down as bad usage.
  command
      .add_option("--offset", read.offset,
                  "Byte position where the archive begins inside its file (default 0)")
      ->check(CLI::Range(int64_t{0}, int64_t{INT32_MAX}));
  // An option bound to a list would otherwise take all the words that follow, and `--disk d2
  // setup.arv` would swallow the archive's name. With extra arguments off, each --disk takes one
  // directory, and their order on the command line is the order of the disks.
  command
      .add_option("--disk", read.disks,
                  "Directory that holds the next disk of a spanned archive; repeat for each "
                  "further disk, in order")
      ->allow_extra_args(false)
      ->check(CLI::ExistingDirectory);
}

// Shared by test, extract and create.
void AddQuiet(CLI::App& command, bool& quiet) {
  command.add_flag("-q,--quiet", quiet, "No progress line and no summary");
}

}  // namespace

// The error texts are cleared before the archive's own are registered; the other way round these
// would be lost again.
void StartUp() {
  ClearErrorTexts();
  ResetDecoder();
  RegisterArchiveErrors();
}

// The options structs live in this function because both the parser, which fills them, and the
// command, which reads them, run inside it.
int RunArv(int argc, char** argv) {
  CLI::App app{"arv - list, test, extract, create and bind archives of the setup format", "arv"};
  app.footer(kFooter);
  // Exactly one subcommand has to be given, so just one of the tests at the end holds.
  app.require_subcommand(1);

  ListOptions list;
  CLI::App* listCommand =
      app.add_subcommand("list",
                         "One row per entry: method, sizes, ratio, CRC, date, time, "
                         "attributes, disks; then a total line");
  AddReadOptions(*listCommand, list.read);
  listCommand->add_flag("--json", list.json, "One JSON document instead of the table");
  listCommand->add_option("ARCHIVE", list.read.archive, "The archive file")->required();

  // The command needs nothing beyond the reading options, so it has no struct of its own.
  ReadOptions test;
  CLI::App* testCommand = app.add_subcommand(
      "test", "Decode every entry and check its size and CRC; nothing is written");
  AddReadOptions(*testCommand, test);
  AddQuiet(*testCommand, test.quiet);
  testCommand->add_option("ARCHIVE", test.archive, "The archive file")->required();

  ExtractOptions extract;
  CLI::App* extractCommand = app.add_subcommand(
      "extract", "Extract the entries whose names match the patterns (default: all)");
  AddReadOptions(*extractCommand, extract.read);
  AddQuiet(*extractCommand, extract.read.quiet);
  extractCommand->add_option("-d,--directory", extract.destination,
                             "Destination directory, created when missing (default: the current "
                             "directory)");
  extractCommand->add_flag("--keep-paths", extract.keepPaths,
                           "Keep the directory parts of stored names (unsafe names are refused)");
  extractCommand->add_flag("--overwrite", extract.overwrite,
                           "Replace existing files (otherwise they are kept and the entry is "
                           "skipped)");
  extractCommand->add_option("ARCHIVE", extract.read.archive, "The archive file")->required();
  // Positional arguments are filled in the order they are declared: the first free word is ARCHIVE
  // and the rest are patterns. With none given the list stays empty, which RunExtract takes as all
  // entries.
  extractCommand->add_option("PATTERN", extract.patterns,
                             "DOS wildcard pattern such as *.TXT or SETUP*.*, matched against the "
                             "file-name part of each stored name");

  CreateOptions create;
  CLI::App* createCommand = app.add_subcommand(
      "create",
      "Make an archive of files and directories, stored under upper-case 8.3 names; a directory "
      "is stored under its own name");
  // type_name changes just the placeholder in the help. Whether the directory exists is tested in
  // RunCreate, not by the parser.
  createCommand
      ->add_option("-C,--directory", create.directory,
                   "Take the files and directories named from DIR (the archive's path "
                   "stays relative to the current directory)")
      ->type_name("DIR");
  createCommand->add_flag("--short-names", create.shortNames,
                          "Store names that do not fit 8.3 under short names such as "
                          "LONGNA~1.TXT (each one printed) instead of refusing them");
  createCommand->add_flag("--store", create.store, "Store the data as it is (no compression)");
  // This sets the level and --store the method, two separate fields of the archive options, so the
  // parser accepts both together.
  createCommand->add_flag("--best", create.best,
                          "Compress harder, more slowly (an entry that does not shrink is "
                          "stored either way)");
  // Kept as text because of forms such as 1440k and 1.44M. RunCreate has ParseVolumeSize turn it
  // into bytes, so a bad size is reported there.
  createCommand
      ->add_option("--volume-size", create.volumeSize,
                   "Span the archive over disks of at most SIZE each: bytes, 1440k, 2M, "
                   "or a floppy size 360k, 720k, 1.2M, 1.44M, 2.88M; ARCHIVE in "
                   ".../disk1/, further volumes in .../disk2/, ...")
      ->type_name("SIZE");
  createCommand->add_flag("-v,--verbose", create.verbose,
                          "One line per entry with the method it got");
  createCommand->add_flag("--json", create.json,
                          "One JSON document about the archive written, instead of the summary");
  AddQuiet(*createCommand, create.quiet);
  createCommand->add_option("ARCHIVE", create.archive, "The archive file to write")->required();
  // `required` on a list asks for at least one name, so an archive of nothing is bad usage.
  createCommand->add_option("FILE", create.inputs, "Files and directories to store")->required();

  BindOptions bind;
  CLI::App* bindCommand = app.add_subcommand(
      "bind",
      "Append an archive to a copy of the bootstrap and record it in its configuration "
      "block");
  bindCommand->add_option("-o,--output", bind.output, "The bound program to write")->required();
  // ExistingFile turns away a missing file or a directory during parsing, before RunBind starts.
  bindCommand->add_option("BOOTSTRAP", bind.bootstrap, "The bootstrap program")
      ->required()
      ->check(CLI::ExistingFile);
  bindCommand->add_option("ARCHIVE", bind.archive, "The archive (one volume)")
      ->required()
      ->check(CLI::ExistingFile);

  std::string infoFile;
  CLI::App* infoCommand = app.add_subcommand(
      "info", "Show a bootstrap's configuration block and whether a sound archive is appended");
  // Has no such check: RunInfo itself reports a file it cannot read.
  infoCommand->add_option("FILE", infoFile, "The bootstrap program")->required();

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    // CLI11 throws for --help too. app.exit prints the help or the error text and gives 0 for
    // help; its various other codes are folded into the one status for bad usage.
    int status = app.exit(error);
    return status == 0 ? 0 : ToProcessStatus(ExitStatus::Unusable);
  }

  // Both come ahead of the dispatch, since the commands rely on the error texts, the decoder and
  // the quit handling.
  StartUp();
  InstallQuitHandlers();
  ExitStatus status = ExitStatus::Unusable;
  // A subcommand converts to true when it was given on the command line. The starting value of
  // `status` would remain only if none was, which the parser has ruled out.
  if (*listCommand) status = RunList(list);
  if (*testCommand) status = RunTest(test);
  if (*extractCommand) status = RunExtract(extract);
  if (*createCommand) status = RunCreate(create);
  if (*bindCommand) status = RunBind(bind);
  if (*infoCommand) status = RunInfo(infoFile);
  return ToProcessStatus(status);
}

}  // namespace arv
