// `arv create --image`: the set written straight onto FAT12 floppy images, checked by dosfstools
// and mtools and read back by arv; the same tree under SOURCE_DATE_EPOCH gives the same bytes.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "arv_fixtures.h"
#include "arv_process.h"
#include "support/child_process.h"
#include "support/fat_image.h"

namespace {

using namespace arvtest;
namespace fs = std::filesystem;

bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// A tool's exit status and what it printed.
ArvRun RunTool(const std::string& tool, const std::vector<std::string>& arguments) {
  support::ChildOptions options;
  // The variables make the result independent of the machine: mtools skips its own sanity checks
  // of the disk, and times are handled in UTC whatever zone the host is set to.
  options.environment = {{"MTOOLS_SKIP_CHECK", "1"}, {"TZ", "UTC"}};
  support::ChildRun child = support::RunProgram(fat_image::Tool(tool), arguments, options);
  return ArvRun{child.ExitStatus(), std::move(child.out), std::move(child.err)};
}

// Sets the access and the modification time to the same whole second. A failed assertion returns
// from this helper alone, and the calling test goes on with the failure recorded.
void SetModified(const fs::path& path, std::time_t when) {
  const timespec times[2] = {{when, 0}, {when, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// Fixture with a source tree under src and two further files beside it. The tree goes into the
// archive, while setup.exe and SETUP.INF serve as files put on disk 1 next to it, so a mix-up of
// the two groups shows in the results.
class ImageCreate : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fat_image::HaveTools() || fat_image::Tool("fsck.fat").empty() ||
        fat_image::Tool("mdir").empty()) {
      GTEST_SKIP() << "dosfstools and mtools are needed";
    }
    // More bytes than the largest raw floppy size used here, 2949120, so with --store even a set
    // of 2.88M images has at least two disks.
    WriteHostFile(dir / "src/BIG.BIN", Pattern(3000000, 7));
    WriteHostFile(dir / "src/DOCS/README.TXT", Repeated("Read me first.\r\n", 400));
    WriteHostFile(dir / "setup.exe", Repeated("MZ setup program ", 100));
    WriteHostFile(dir / "SETUP.INF", "[setup]\r\n");
  }

  // The images of a set: disk1.img, disk2.img, ... up to the first missing one.
  std::vector<fs::path> Images(const fs::path& where) const {
    std::vector<fs::path> images;
    // The number of images found so far, plus one, is the next number to look for. A gap ends the
    // search, so disk3.img without disk2.img is not counted.
    while (fs::exists(where / ("disk" + std::to_string(images.size() + 1) + ".img"))) {
      images.push_back(where / ("disk" + std::to_string(images.size() + 1) + ".img"));
    }
    return images;
  }

  TempDir dir;
};

// Every floppy kind: the images have the disk's raw size, pass fsck.fat, list with mdir (label,
// archive, the added files on disk 1 only) and give back the tree.
TEST_F(ImageCreate, EveryFloppyKindHoldsTheSetAndReadsBack) {
  const struct {
    const char* size;
    std::uintmax_t bytes;
  } floppies[] = {{"360k", 368640},   {"720k", 737280},   {"1.2M", 1228800},
                  {"1.44M", 1474560}, {"1.68M", 1720320}, {"2.88M", 2949120}};
  for (const auto& floppy : floppies) {
    SCOPED_TRACE(floppy.size);
    const fs::path out = dir / floppy.size;
    // %d stands for the disk number both in the file name and in the label, so disk 2 is disk2.img
    // with the label DEMO 2. The added files lie in the working directory and not under src, so -C
    // must leave their paths alone.
    const ArvRun made =
        RunArv({"create", "-q", "--store", "--image", (out / "disk%d.img").string(),
                "--volume-size", floppy.size, "--label", "Demo %d", "--add-file", "setup.exe",
                "--add-file", "SETUP.INF", "SETUPMN.ARV", "-C", "src", "."},
               dir.path());
    ASSERT_EQ(made.status, 0) << made.err;
    const std::vector<fs::path> images = Images(out);
    ASSERT_GE(images.size(), 2u);
    for (std::size_t k = 0; k < images.size(); ++k) {
      SCOPED_TRACE(images[k].filename().string());
      EXPECT_EQ(fs::file_size(images[k]), floppy.bytes);
      // With -n, fsck.fat just reports and does not repair, so the images that arv reads
      // afterwards are the ones it wrote.
      const ArvRun fsck = RunTool("fsck.fat", {"-n", images[k].string()});
      EXPECT_EQ(fsck.status, 0) << fsck.out << fsck.err;
      const ArvRun mdir = RunTool("mdir", {"-i", images[k].string(), "::"});
      EXPECT_EQ(mdir.status, 0) << mdir.err;
      EXPECT_TRUE(Has(mdir.out, "is DEMO " + std::to_string(k + 1))) << mdir.out;
      EXPECT_TRUE(Has(mdir.out, "SETUPMN  ARV")) << mdir.out;
      // Comparing with k == 0 checks two things at once: the file is on the first disk, and it is
      // missing on the later ones.
      EXPECT_EQ(Has(mdir.out, "SETUP    EXE"), k == 0) << mdir.out;
      EXPECT_EQ(Has(mdir.out, "SETUP    INF"), k == 0) << mdir.out;
    }
    const ArvRun tested = RunArv({"test", "-q", images[0].string()});
    EXPECT_EQ(tested.status, 0) << tested.err;
    const ArvRun read = RunArv({"extract", "-q", "-d", (out / "x").string(), images[0].string()});
    ASSERT_EQ(read.status, 0) << read.err;
    EXPECT_TRUE(ReadHostFile(out / "x/BIG.BIN") == ReadHostFile(dir / "src/BIG.BIN"));
    EXPECT_EQ(ReadHostFile(out / "x/DOCS/README.TXT"), ReadHostFile(dir / "src/DOCS/README.TXT"));
  }
}

// Later stamps are held to SOURCE_DATE_EPOCH and the serial numbers come from the content: a
// tree touched between two runs gives the same images and the same archive, byte for byte.
TEST_F(ImageCreate, TwoRunsUnderSourceDateEpochGiveTheSameBytes) {
  const std::vector<std::pair<std::string, std::string>> epoch = {
      {"SOURCE_DATE_EPOCH", "1000000000"}};  // 2001-09-09 01:46:40 UTC
  // Each call writes a set of images and a plain archive into a directory of its own, with
  // relative paths that differ in that directory's name alone. An ASSERT in here leaves the lambda
  // and not the test.
  auto make = [&](const std::string& name) {
    const ArvRun images =
        RunArv({"create", "-q", "--image", name + "/disk%d.img", "--label", "SET%d", "--add-file",
                "setup.exe", "SETUPMN.ARV", "-C", "src", "."},
               dir.path(), "", epoch);
    ASSERT_EQ(images.status, 0) << images.err;
    const ArvRun archive =
        RunArv({"create", "-q", name + "/ONE.ARV", "-C", "src", "."}, dir.path(), "", epoch);
    ASSERT_EQ(archive.status, 0) << archive.err;
  };
  make("first");
  // 1700000000 lies after the epoch of 1000000000, so both the old and the new stamps are held to
  // the same second and the change must not show.
  for (const char* file : {"src/BIG.BIN", "src/DOCS/README.TXT", "setup.exe"}) {
    SetModified(dir / file, 1700000000);
  }
  make("second");
  const std::vector<fs::path> first = Images(dir / "first");
  // The 3000000 bytes of BIG.BIN exceed two raw images of 1474560 bytes, 2949120 together, and its
  // data does not pack well enough to fit on them.
  ASSERT_EQ(first.size(), 3u);
  ASSERT_EQ(Images(dir / "second").size(), first.size());
  for (const fs::path& image : first) {
    EXPECT_TRUE(fat_image::Bytes(image) == fat_image::Bytes(dir / "second" / image.filename()))
        << image.filename();
  }
  EXPECT_EQ(ReadHostFile(dir / "first/ONE.ARV"), ReadHostFile(dir / "second/ONE.ARV"));
  // Each disk has a serial number of its own.
  EXPECT_NE(fat_image::Bytes(first[0]).at(39), fat_image::Bytes(first[1]).at(39));
  const ArvRun listed = RunArv({"list", (dir / "first/ONE.ARV").string()});
  EXPECT_TRUE(Has(listed.out, "2001-09-09 01:46:40")) << listed.out;
  const ArvRun mdir = RunTool("mdir", {"-i", first[0].string(), "::"});
  EXPECT_TRUE(Has(mdir.out, "2001-09-09")) << mdir.out;

  // A value that is not a number is refused and not ignored, since ignoring it would give output
  // that changes from run to run without a word.
  const ArvRun bad = RunArv({"create", "-q", "X.ARV", "setup.exe"}, dir.path(), "",
                            {{"SOURCE_DATE_EPOCH", "yesterday"}});
  EXPECT_EQ(bad.status, 2);
  EXPECT_TRUE(Has(bad.err, "SOURCE_DATE_EPOCH")) << bad.err;
  EXPECT_FALSE(fs::exists(dir / "X.ARV"));
}

// What cannot become a set of images is refused before anything is written.
TEST_F(ImageCreate, RefusesWhatCannotBeWrittenAndLeavesNoImage) {
  // Longer than a whole 1.44M disk of 1474560 bytes, so as an added file it leaves no room for the
  // archive on disk 1.
  WriteHostFile(dir / "huge.dat", Pattern(1500000, 3));
  // Each row breaks one rule and names a piece of the message it must give. SETUPMAIN has nine
  // characters where an 8.3 name allows eight, and MUCH TOO LONG has thirteen where a FAT label
  // allows eleven. The row with single.img fails because the tree under src needs several disks
  // and a name without %d can serve just one.
  const struct {
    const char* what;
    std::vector<std::string> arguments;
    std::string says;
  } cases[] = {
      {"a path for the archive", {"--image", "out/d%d.img", "sub/SETUPMN.ARV", "src"}, "8.3 name"},
      {"a long archive name", {"--image", "out/d%d.img", "SETUPMAIN.ARV", "src"}, "8.3 name"},
      {"no floppy size",
       {"--image", "out/d%d.img", "--volume-size", "1M", "S.ARV", "src"},
       "size of a floppy"},
      {"a long label",
       {"--image", "out/d%d.img", "--label", "MUCH TOO LONG", "S.ARV", "src"},
       "volume label"},
      {"a missing added file",
       {"--image", "out/d%d.img", "--add-file", "nothing.exe", "S.ARV", "src"},
       "nothing.exe"},
      {"an added file that fills the disk",
       {"--image", "out/d%d.img", "--add-file", "huge.dat", "S.ARV", "src"},
       "too little"},
      {"an added file of the archive's name",
       {"--image", "out/d%d.img", "--add-file", "SETUP.INF", "SETUP.INF", "src"},
       "two files"},
      {"a bad pattern", {"--image", "out/d%s.img", "S.ARV", "src"}, "%d"},
      {"one name for several disks", {"--image", "out/single.img", "S.ARV", "src"}, "%d"},
      {"an added file without images", {"--add-file", "setup.exe", "S.ARV", "src"}, "--image"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> arguments = {"create", "-q"};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    const ArvRun run = RunArv(arguments, dir.path());
    EXPECT_EQ(run.status, 2) << run.err;
    EXPECT_TRUE(Has(run.err, c.says)) << run.err;
    // The output directory may have been made or not, but nothing may be left in it.
    EXPECT_TRUE(!fs::exists(dir / "out") || fs::is_empty(dir / "out"));
  }
}

// An image that stands is kept unless --overwrite is given; one past the new set is named.
TEST_F(ImageCreate, AnImageThatStandsIsReplacedOnlyWhenAsked) {
  // setup.exe alone is small, so the set is one disk and disk%d.img gives disk1.img. That makes
  // disk2.img, written further down, a file past the end of the set.
  const std::vector<std::string> arguments = {"create",     "-q",          "--image",
                                              "disk%d.img", "SETUPMN.ARV", "setup.exe"};
  ASSERT_EQ(RunArv(arguments, dir.path()).status, 0);
  WriteHostFile(dir / "disk1.img", "mine");
  const ArvRun kept = RunArv(arguments, dir.path());
  EXPECT_EQ(kept.status, 2);
  EXPECT_TRUE(Has(kept.err, "exists")) << kept.err;
  EXPECT_EQ(ReadHostFile(dir / "disk1.img"), "mine");
  WriteHostFile(dir / "disk2.img", "of an earlier, longer set");
  std::vector<std::string> replacing = arguments;
  // Inserted behind the first argument, because the command name has to stay in front.
  replacing.insert(replacing.begin() + 1, "--overwrite");
  const ArvRun replaced = RunArv(replacing, dir.path());
  EXPECT_EQ(replaced.status, 0) << replaced.err;
  EXPECT_EQ(fs::file_size(dir / "disk1.img"), 1474560u);
  EXPECT_TRUE(Has(replaced.err, "disk2.img: is no part of this set")) << replaced.err;
  // The leftover image is named in a warning, but --overwrite does not reach it: it keeps its
  // contents and the status stays 0.
  EXPECT_EQ(ReadHostFile(dir / "disk2.img"), "of an earlier, longer set");
}

}  // namespace
