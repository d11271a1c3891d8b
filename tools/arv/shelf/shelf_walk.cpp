/*
 * Collects the regular files below a folder as sorted relative paths. The root is checked first,
 * then walked to the bottom.
 */
#include "tools/arv/shelf/shelf_walk.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace arv {

namespace fs = std::filesystem;

bool ListShelf(const std::string& root, std::vector<std::string>& files,
               std::vector<std::string>& unreadable, std::string& why) {
  std::error_code error;
  // The root itself may be a link to a folder; links met below it are not followed.
  if (!fs::is_directory(fs::symlink_status(root, error)) &&
      !(fs::is_symlink(fs::symlink_status(root, error)) && fs::is_directory(root, error))) {
    why = error ? error.message() : "not a directory";
    return false;
  }
  fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, error);
  if (error) {
    why = error.message();
    return false;
  }
  for (; it != fs::recursive_directory_iterator(); it.increment(error)) {
    if (error) {  // the walk cannot go on past it
      unreadable.push_back(error.message());
      break;
    }
    const fs::file_status status = it->symlink_status(error);
    // An entry whose type cannot be told is left out too.
    if (error || fs::is_symlink(status) || !fs::is_regular_file(status)) continue;
    // Worked out from the text of the paths alone: under "shelf", "shelf/a/b" becomes "a/b".
    files.push_back(it->path().lexically_relative(root).generic_string());
  }
  // The walk yields entries in no set order.
  std::sort(files.begin(), files.end());
  return true;
}

}  // namespace arv
