// A private X server for window tests, the test program re-run as a child that shows windows on
// it, and reading the screen back.
//
// A test program that uses SpawnGuiChild registers a global test environment that looks at
// SETUP_GUI_CHILD first: set, it plays that role and ends the process instead of running tests.
#pragma once

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace xvfb {

inline long NowMs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec * 1000L + now.tv_nsec / 1000000L;
}

inline bool ProgramExists(const char* name) {
  const char* path = std::getenv("PATH");
  std::string dirs = path == nullptr ? "/usr/bin:/bin" : path;
  size_t start = 0;
  while (start <= dirs.size()) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    const std::string candidate = dirs.substr(start, end - start) + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return true;
    start = end + 1;
  }
  return false;
}

// Reads one line (without its newline) from `fd` within `timeoutMs`.
inline bool ReadLine(int fd, std::string* line, int timeoutMs) {
  line->clear();
  const long deadline = NowMs() + timeoutMs;
  for (;;) {
    const long left = deadline - NowMs();
    if (left <= 0) return false;
    pollfd p{fd, POLLIN, 0};
    const int ready = poll(&p, 1, static_cast<int>(left));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    char c = 0;
    const ssize_t got = read(fd, &c, 1);
    if (got <= 0) return false;
    if (c == '\n') return true;
    *line += c;
  }
}

// Waits for a child to end; kills it when it outlives `timeoutMs`. Returns its wait status, or
// -1 when it had to be killed.
inline int WaitForExit(pid_t pid, int timeoutMs) {
  const long deadline = NowMs() + timeoutMs;
  int status = 0;
  while (NowMs() < deadline) {
    const pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) return status;
    if (done < 0) return -1;
    usleep(10000);
  }
  kill(pid, SIGKILL);
  waitpid(pid, &status, 0);
  return -1;
}

struct Server {
  pid_t pid = -1;
  std::string display;  // ":N"
};

// Starts `Xvfb -displayfd` with one 24-bit screen; `why` tells what went wrong.
inline bool Start(Server* server, std::string* why, int width = 640, int height = 480) {
  if (!ProgramExists("Xvfb")) {
    *why = "Xvfb is not installed (package xvfb)";
    return false;
  }
  int fds[2];
  if (pipe(fds) != 0) {
    *why = "pipe failed";
    return false;
  }
  const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
  const std::string fd = std::to_string(fds[1]);
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    const int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
    execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(), "-nolisten",
           "tcp", "-noreset", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(fds[1]);
  if (pid < 0) {
    close(fds[0]);
    *why = "fork failed";
    return false;
  }
  std::string number;
  const bool got = ReadLine(fds[0], &number, 15000);
  close(fds[0]);
  if (!got || number.empty()) {
    kill(pid, SIGTERM);
    WaitForExit(pid, 5000);
    *why = "Xvfb did not report a display";
    return false;
  }
  server->pid = pid;
  server->display = ":" + number;
  return true;
}

inline void Stop(Server* server) {
  if (server->pid <= 0) return;
  kill(server->pid, SIGTERM);
  WaitForExit(server->pid, 5000);
  server->pid = -1;
}

struct Child {
  pid_t pid = -1;
  int out = -1;  // the child's stdout
  int in = -1;   // the child's stdin
};

// Runs this test program again as a child that plays `role` on `display`.
inline bool SpawnGuiChild(const char* role, const std::string& display, Child* child) {
  int out[2];
  int in[2];
  if (pipe(out) != 0) return false;
  if (pipe(in) != 0) {
    close(out[0]);
    close(out[1]);
    return false;
  }
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    close(in[0]);
    close(in[1]);
    close(out[0]);
    close(out[1]);
    setenv("SETUP_GUI_CHILD", role, 1);
    setenv("DISPLAY", display.c_str(), 1);
    setenv("SETUP_UI", "gui", 1);
    execl("/proc/self/exe", "gui-child", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(in[0]);
  close(out[1]);
  if (pid < 0) {
    close(in[1]);
    close(out[0]);
    return false;
  }
  child->pid = pid;
  child->out = out[0];
  child->in = in[1];
  return true;
}

// The next line of the child's that starts with "gui:", without that prefix (the test
// framework's own output is skipped).
inline bool ReadChildLine(const Child& child, std::string* line, int timeoutMs) {
  const long deadline = NowMs() + timeoutMs;
  while (NowMs() < deadline) {
    if (!ReadLine(child.out, line, static_cast<int>(deadline - NowMs()))) return false;
    if (line->rfind("gui:", 0) == 0) {
      line->erase(0, 4);
      return true;
    }
  }
  return false;
}

inline int FinishChild(Child* child, int timeoutMs) {
  if (child->in >= 0) close(child->in);
  child->in = -1;
  const int status = child->pid > 0 ? WaitForExit(child->pid, timeoutMs) : -1;
  if (child->out >= 0) close(child->out);
  child->out = -1;
  child->pid = -1;
  return status;
}

// The viewable top-level windows of the screen (larger than 1 x 1).
inline std::vector<Window> ViewableWindows(Display* display) {
  std::vector<Window> found;
  Window root = 0;
  Window parent = 0;
  Window* children = nullptr;
  unsigned count = 0;
  if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count) == 0) {
    return found;
  }
  for (unsigned i = 0; i < count; ++i) {
    XWindowAttributes attributes;
    if (XGetWindowAttributes(display, children[i], &attributes) != 0 &&
        attributes.map_state == IsViewable && attributes.width > 1 && attributes.height > 1) {
      found.push_back(children[i]);
    }
  }
  if (children != nullptr) XFree(children);
  return found;
}

inline Window WaitForWindow(Display* display, int timeoutMs) {
  const long deadline = NowMs() + timeoutMs;
  while (NowMs() < deadline) {
    const std::vector<Window> windows = ViewableWindows(display);
    if (!windows.empty()) return windows.front();
    usleep(20000);
  }
  return 0;
}

struct Geometry {
  int x = 0, y = 0, width = 0, height = 0;
};

inline Geometry ScreenGeometry(Display* display, Window window) {
  Geometry geometry;
  XWindowAttributes attributes;
  if (XGetWindowAttributes(display, window, &attributes) == 0) return geometry;
  Window unused = 0;
  XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &geometry.x, &geometry.y,
                        &unused);
  geometry.width = attributes.width;
  geometry.height = attributes.height;
  return geometry;
}

// Whether the window asks the window manager for no decorations (the Motif hints' decorations
// field is present and 0) or bypasses it altogether.
inline bool AsksForNoDecorations(Display* display, Window window) {
  XWindowAttributes attributes;
  if (XGetWindowAttributes(display, window, &attributes) != 0 && attributes.override_redirect) {
    return true;
  }
  const Atom hints = XInternAtom(display, "_MOTIF_WM_HINTS", True);
  if (hints == None) return false;
  Atom type = None;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(display, window, hints, 0, 5, False, AnyPropertyType, &type, &format,
                         &count, &after, &data) != Success ||
      data == nullptr) {
    return false;
  }
  const auto* fields = reinterpret_cast<const long*>(data);
  const bool none = format == 32 && count >= 3 && (fields[0] & 2) != 0 && fields[2] == 0;
  XFree(data);
  return none;
}

inline std::string WindowName(Display* display, Window window) {
  char* name = nullptr;
  std::string result;
  if (XFetchName(display, window, &name) != 0 && name != nullptr) {
    result = name;
    XFree(name);
  }
  return result;
}

// The screen's pixels as 0x00RRGGBB.
struct Image {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> pixels;
  uint32_t At(int x, int y) const {
    if (x < 0 || y < 0 || x >= width || y >= height) return 0xFFFFFFFF;
    return pixels[static_cast<size_t>(y) * width + x];
  }
};

inline bool GrabScreen(Display* display, Image* image) {
  XSync(display, False);
  const Window root = DefaultRootWindow(display);
  XWindowAttributes attributes;
  if (XGetWindowAttributes(display, root, &attributes) == 0) return false;
  XImage* shot =
      XGetImage(display, root, 0, 0, attributes.width, attributes.height, AllPlanes, ZPixmap);
  if (shot == nullptr) return false;
  image->width = attributes.width;
  image->height = attributes.height;
  image->pixels.assign(static_cast<size_t>(image->width) * image->height, 0);
  const auto channel = [](unsigned long pixel, unsigned long mask) -> uint32_t {
    if (mask == 0) return 0;
    int shift = 0;
    while (((mask >> shift) & 1) == 0) ++shift;
    const unsigned long value = (pixel & mask) >> shift;
    const unsigned long max = mask >> shift;
    return static_cast<uint32_t>(value * 255 / max);
  };
  for (int y = 0; y < image->height; ++y) {
    for (int x = 0; x < image->width; ++x) {
      const unsigned long pixel = XGetPixel(shot, x, y);
      image->pixels[static_cast<size_t>(y) * image->width + x] =
          channel(pixel, shot->red_mask) << 16 | channel(pixel, shot->green_mask) << 8 |
          channel(pixel, shot->blue_mask);
    }
  }
  XDestroyImage(shot);
  return true;
}

// Writes a PNG of the image when GUI_SCREENSHOT_DIR names a directory (through ImageMagick's
// convert); returns the path written, or "" when none was.
inline std::string SaveScreenshot(const Image& image, const char* name) {
  const char* dir = std::getenv("GUI_SCREENSHOT_DIR");
  if (dir == nullptr || *dir == '\0' || !ProgramExists("convert")) return "";
  const std::string base = std::string(dir) + "/" + name;
  const std::string ppm = base + ".ppm";
  FILE* file = std::fopen(ppm.c_str(), "wb");
  if (file == nullptr) return "";
  std::fprintf(file, "P6\n%d %d\n255\n", image.width, image.height);
  for (const uint32_t pixel : image.pixels) {
    const unsigned char rgb[3] = {static_cast<unsigned char>(pixel >> 16),
                                  static_cast<unsigned char>(pixel >> 8),
                                  static_cast<unsigned char>(pixel)};
    std::fwrite(rgb, 1, 3, file);
  }
  std::fclose(file);
  const std::string png = base + ".png";
  const std::string command = "convert '" + ppm + "' '" + png + "'";
  const int status = std::system(command.c_str());
  unlink(ppm.c_str());
  return status == 0 ? png : "";
}

// Types a key on the server's keyboard (through xdotool), as a person would.
inline bool PressKey(const std::string& display, const char* key) {
  const std::string command = "DISPLAY=" + display + " xdotool key " + key;
  return std::system(command.c_str()) == 0;
}

}  // namespace xvfb
