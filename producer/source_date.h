// SOURCE_DATE_EPOCH: the moment a reproducible build stands for. Stamps later than it are held to
// it, so that a tree rebuilt or touched later gives the same archive and images.
#pragma once

#include <ctime>
#include <optional>
#include <string>

// The moment set in the environment; nullopt when none is. False with `why` when it is set to
// something other than a whole number of seconds since 1970.
bool ReadSourceDate(std::optional<std::time_t>& when, std::string& why);

// `when`, held to SOURCE_DATE_EPOCH when that is earlier (unchanged when it is unset or bad).
std::time_t ClampToSourceDate(std::time_t when);
