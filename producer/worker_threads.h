// Threads that do a share of the work and take no signals: a program's handlers then always run
// on its main thread, which alone changes what they read.
#pragma once

#include <functional>
#include <thread>
#include <vector>

// Starts `count` threads running `body`; fewer when the host refuses more (none at worst).
std::vector<std::thread> StartWorkers(unsigned count, const std::function<void()>& body);
void JoinWorkers(std::vector<std::thread>& workers);
