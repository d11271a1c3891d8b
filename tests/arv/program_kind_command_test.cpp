// `arv list --json` and `arv info` tell which entries are programs, and for which system, from
// the headers at the start of each entry's data, stored or compressed, whole or split over disks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "arv_fixtures.h"
#include "arv_process.h"
#include "support/program_images.h"

namespace {

using namespace arvtest;
using program_images::AsText;

// The order matters: the info test erases index 1, OLD.EXE, to fit one volume. README.TXT and
// EMPTY.DAT are the entries that must not be taken for programs, the latter having no data to look
// at.
std::vector<ArchiveEntry> ProgramEntries() {
  const std::string sixteen = AsText(program_images::SixteenBitWindowsProgram());
  return {
      Entry("SETUPMN.EXE", sixteen, EntryMethod::Compress),
      Entry("OLD.EXE", sixteen + Pattern(9000, 4)),  // split over the two disks
      Entry("TOOL.COM", AsText(program_images::DosProgram())),
      Entry("WIN32.EXE", AsText(program_images::PeProgram(0x10B)), EntryMethod::Compress),
      Entry("WIN64.EXE", AsText(program_images::PeProgram(0x20B))),
      Entry("README.TXT", "Read me first.\r\n"),
      Entry("EMPTY.DAT", ""),
  };
}

// The value of "program" in the JSON row of `name`.
std::string ProgramOf(const std::string& json, const std::string& name) {
  // The brace and the closing quote make the whole name match, at the start of a row. A row is
  // taken to end at the next closing brace, so it must hold no nested object.
  const size_t row = json.find("{\"name\": \"" + name + "\"");
  if (row == std::string::npos) return "no row";
  const size_t end = json.find('}', row);
  const size_t at = json.find("\"program\": ", row);
  // A match past the end belongs to a later row, so this row lacks the field.
  if (at == std::string::npos || at > end) return "no field";
  // The key with its colon and space is 11 characters long, and the value runs up to the brace, so
  // "program" must be the last field. The JSON form is kept: win16 comes back with its quotes, a
  // missing kind as null.
  return json.substr(at + 11, end - at - 11);
}

TEST(ProgramKinds, ListJsonTellsEachEntrysKind) {
  TempDir dir;
  // OLD.EXE alone has more than 9000 bytes, over the 8000 of a volume, so it has to continue on
  // the second disk.
  const auto volumes = Build(ProgramEntries(), 8000);
  ASSERT_EQ(volumes.size(), 2u);
  WriteDisks(dir.path(), "SET.ARV", volumes);
  const ArvRun run = RunArv({"list", "--json", "--disk", "disk2", "disk1/SET.ARV"}, dir.path());
  ASSERT_EQ(run.status, 0) << run.err;
  const std::pair<const char*, const char*> expected[] = {
      {"SETUPMN.EXE", "\"win16\""}, {"OLD.EXE", "\"win16\""},   {"TOOL.COM", "\"dos\""},
      {"WIN32.EXE", "\"win32\""},   {"WIN64.EXE", "\"win64\""}, {"README.TXT", "null"},
      {"EMPTY.DAT", "null"},
  };
  // EXPECT lets the loop go on, so one run reports every wrong kind by entry name.
  for (const auto& [name, kind] : expected) EXPECT_EQ(ProgramOf(run.out, name), kind) << name;
}

TEST(ProgramKinds, InfoNamesTheProgramsOfTheAppendedArchive) {
  TempDir dir;
  std::vector<ArchiveEntry> entries = ProgramEntries();
  entries.erase(entries.begin() + 1);  // one volume
  // The same layout as FakeBootstrap() in output_files_test.cpp: pattern bytes on both sides of
  // one configuration block, which bind needs to accept the file.
  std::string boot = "MZ" + Pattern(700, 21) + "\x53\x7e\x53\x7e" + std::string(16, '\0') +
                     std::string(128, '\xaa') + Pattern(300, 22);
  WriteHostFile(dir / "BOOT.EXE", boot);
  WriteHostFile(dir / "SETUPMN.ARV", Text(Build(entries)[0]));
  ASSERT_EQ(RunArv({"bind", "-o", "SETUP.EXE", "BOOT.EXE", "SETUPMN.ARV"}, dir.path()).status, 0);
  const ArvRun run = RunArv({"info", "SETUP.EXE"}, dir.path());
  ASSERT_EQ(run.status, 0) << run.err;
  // The phrase with its newline is 15 characters, so the tail starts on the line after it.
  // Comparing the whole tail also proves that entries which are not programs get no line.
  const std::string tail = run.out.substr(run.out.find("bytes unpacked\n") + 15);
  EXPECT_EQ(tail,
            "  SETUPMN.EXE: 16-bit Windows program\n"
            "  TOOL.COM: DOS program\n"
            "  WIN32.EXE: 32-bit Windows program\n"
            "  WIN64.EXE: 64-bit Windows program\n");
}

}  // namespace
