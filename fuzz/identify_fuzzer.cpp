// What `arv identify` makes of any bytes as a file: a volume, a program with an archive
// appended, a disk image in any container and the volumes in its root, or none of these. It must
// end in an identity whose JSON line and shown text hold no control character and whose reason
// ends in its last word, with the image's drive unmounted, every handle closed and the file
// itself unchanged.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "archive/start_up.h"
#include "fuzz/fuzz_drive.h"
#include "platform/dos.h"
#include "tools/arv/shelf/file_identity.h"
#include "tools/arv/shelf/identity_text.h"
#include "tools/arv/text/display_text.h"

namespace {

constexpr char kDrive = 'I';

[[noreturn]] void Fail(const char* what, const std::string& detail) {
  std::fprintf(stderr, "identify: %s: %s\n", what, detail.c_str());
  std::abort();
}

void ExpectPrintable(const std::string& text, const char* what) {
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) Fail(what, text);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  static const std::string file = [] {
    StartArchiveServices();  // the error texts a run of arv tells
    return fuzzdrive::Root() + "/input.bin";
  }();
  {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  const arv::FileIdentity identity = arv::IdentifyFile(file, kDrive);
  if (identity.kind == arv::FileKind::kUnreadable) Fail("a readable file called unreadable", "");
  if (dos::IsImageDrive(kDrive)) Fail("the image's drive left mounted", "");
  const std::string json = arv::IdentityJson(identity, {}, "");
  if (json.empty() || json.front() != '{' || json.back() != '}') Fail("not a JSON object", json);
  ExpectPrintable(json, "a control character in the JSON line");
  ExpectPrintable(arv::TerminalPath(arv::IdentityText(identity)), "a control character shown");
  if (!identity.why.empty() && std::isspace(static_cast<unsigned char>(identity.why.back()))) {
    Fail("a reason that ends in a blank or a line end", identity.why);
  }

  // Every handle was closed: the whole table is free again.
  static const bool hostDrive = dos::MountDrive('Z', fuzzdrive::Root());
  if (!hostDrive) Fail("mount the host directory", fuzzdrive::Root());
  std::vector<uint16_t> handles;
  for (int i = 0; i < 40; ++i) {
    const dos::Reply open = dos::OpenFile("Z:\\INPUT.BIN", 0);
    if (!open.ok) Fail("a handle was left open", std::to_string(i));
    handles.push_back(static_cast<uint16_t>(open.value));
  }
  for (uint16_t handle : handles) dos::CloseFile(handle);
  std::ifstream in(file, std::ios::binary);
  const std::string after((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (after.size() != size || std::memcmp(after.data(), data, size) != 0) {
    Fail("the file changed", "");
  }
  return 0;
}
