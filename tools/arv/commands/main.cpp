/*
 * Passes the command line to RunArv and returns its status unchanged.
 */
#include "tools/arv/commands/commands.h"

int main(int argc, char** argv) {
  return arv::RunArv(argc, argv);
}
