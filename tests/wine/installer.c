/* A stand-in Windows installer for the Wine test: it reports what it was given and where it
 * runs, then ends with the status that /EXIT:<n> asks for (0 without one).
 *
 * The report goes to standard output and to SETUPMN.LOG in the current directory, which the
 * bootstrap leaves at its own source directory, so the host can read it after the run:
 *   cmdline=<GetCommandLineA>
 *   module=<own program path>
 *   cwd=<current directory>
 *   file=<name>            one per file beside the program, in the order found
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
