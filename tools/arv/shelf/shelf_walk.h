// The files of a shelf: every regular file under a folder, found without following a symbolic
// link anywhere (so nothing outside the folder is reached).
#pragma once

#include <string>
#include <vector>

namespace arv {

// Paths relative to `root`, '/'-separated, in byte order; false with `why` set when the folder
// itself cannot be read. Folders below it that may not be read are passed over; an error that
// ends the walk early is told in `unreadable`.
bool ListShelf(const std::string& root, std::vector<std::string>& files,
               std::vector<std::string>& unreadable, std::string& why);

}  // namespace arv
