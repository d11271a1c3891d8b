/* A stand-in Windows installer for the Wine test: it reports what it was given and where it
 * runs, then ends with the status that /EXIT:<n> asks for (0 without one).
 *
 * The report goes to standard output and to SETUPMN.LOG in the current directory, which the
 * bootstrap leaves at its own source directory, so the host can read it after the run:
 *   cmdline=<GetCommandLineA>
 *   module=<own program path>
 *   cwd=<current directory>
 *   file=<name>            one per file beside the program, in the order found
 *   read=<name>:<line>     for each /READ:<name> word, the first line of that file opened by its
 *                          relative name, then the same through <current directory>\<name>
 *   exit=<status>
 */
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static void Report(FILE* log, const char* key, const char* value) {
  printf("%s=%s\n", key, value);
  if (log) fprintf(log, "%s=%s\n", key, value);
}

/* The status asked for by an /EXIT:<n> word of the command line (outside quotes), or 0. */
static int RequestedExit(const char* commandLine) {
  int quoted = 0;
  for (const char* p = commandLine; *p; ++p) {
    if (*p == '"') quoted = !quoted;
    if (quoted || (p != commandLine && p[-1] != ' ' && p[-1] != '\t')) continue;
    if (_strnicmp(p, "/EXIT:", 6) == 0) return atoi(p + 6);
  }
  return 0;
}

/* The first line of a file, or "(cannot open)". */
static void FirstLine(const char* path, char* line, size_t size) {
  FILE* file = fopen(path, "rb");
  if (!file) {
    snprintf(line, size, "(cannot open)");
    return;
  }
  if (!fgets(line, (int)size, file)) line[0] = '\0';
  line[strcspn(line, "\r\n")] = '\0';
  fclose(file);
}

/* Each /READ:<name> word (outside quotes, up to the next blank): the file read by its relative
 * name and by the current directory's path joined with it, as an installer finds its source. */
static void ReadRequested(FILE* log, const char* commandLine, const char* directory) {
  int quoted = 0;
  for (const char* p = commandLine; *p; ++p) {
    if (*p == '"') quoted = !quoted;
    if (quoted || (p != commandLine && p[-1] != ' ' && p[-1] != '\t')) continue;
    if (_strnicmp(p, "/READ:", 6) != 0) continue;
    char name[MAX_PATH];
    size_t length = strcspn(p + 6, " \t");
    if (length >= sizeof name) continue;
    memcpy(name, p + 6, length);
    name[length] = '\0';
    char line[256], text[MAX_PATH + 300], full[2 * MAX_PATH + 2];
    FirstLine(name, line, sizeof line);
    snprintf(text, sizeof text, "%s:%s", name, line);
    Report(log, "read", text);
    snprintf(full, sizeof full, "%s\\%s", directory, name);
    FirstLine(full, line, sizeof line);
    snprintf(text, sizeof text, "%s:%s", full, line);
    Report(log, "read", text);
  }
}

int main(void) {
  const char* commandLine = GetCommandLineA();
  FILE* log = fopen("SETUPMN.LOG", "w");

  Report(log, "cmdline", commandLine);

  char module[MAX_PATH];
  DWORD length = GetModuleFileNameA(NULL, module, sizeof module);
  if (length == 0 || length >= sizeof module) module[0] = '\0';
  Report(log, "module", module);

  char directory[MAX_PATH];
  length = GetCurrentDirectoryA(sizeof directory, directory);
  if (length == 0 || length >= sizeof directory) directory[0] = '\0';
  Report(log, "cwd", directory);
  ReadRequested(log, commandLine, directory);

  /* The files beside the program: its own directory, with "*" appended. */
  char pattern[MAX_PATH + 2];
  strcpy(pattern, module);
  char* slash = strrchr(pattern, '\\');
  if (slash) {
    strcpy(slash + 1, "*");
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA(pattern, &found);
    if (search != INVALID_HANDLE_VALUE) {
      do {
        if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
          Report(log, "file", found.cFileName);
        }
      } while (FindNextFileA(search, &found));
      FindClose(search);
    }
  }

  const int status = RequestedExit(commandLine);
  char text[16];
  snprintf(text, sizeof text, "%d", status);
  Report(log, "exit", text);
  fflush(stdout);
  if (log) fclose(log);
  return status;
}
