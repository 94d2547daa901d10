// volmar-sample FOLDER: writes a sample installation for the demo.
#include <cstdio>
#include <string>

#include "tools/sample/sample.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: volmar-sample FOLDER\n");
    return 2;
  }
  volmar::SampleOptions options;
  volmar::writeSampleInstallation(argv[1], options);
  return 0;
}
