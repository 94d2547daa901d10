// volmar-sample FOLDER: writes a sample installation for the demo.
#include <cstdio>
#include <cstring>
#include <string>

#include "tools/sample/sample.h"

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
    std::puts("usage: volmar-sample FOLDER\n"
              "Writes a complete sample installation into FOLDER: the door folder FOLDER/door/ and the host's\n"
              "files under FOLDER/rbbs/, with drive C: standing for FOLDER.\n"
              "Exit status: 0 written, 2 no folder given.");
    return 0;
  }
  if (argc < 2) {
    std::fprintf(stderr, "usage: volmar-sample FOLDER\n");
    return 2;
  }
  volmar::SampleOptions options;
  volmar::writeSampleInstallation(argv[1], options);
  return 0;
}
