// recast: converts a profile file of the older layout into the door's.
//   recast OLD.PRO NEW.PRO
#include <cstring>
#include <iostream>

#include "recast/recast.h"

int main(int argc, char** argv) {
  // The options stand alone; any other command line is the two names.
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::cout << "usage: recast OLD.PRO NEW.PRO\n"
                 "Converts a profile file of the older layout (52 records per caller) into the one the door\n"
                 "reads (33 records per caller), listing each caller's name as it goes. OLD.PRO is never changed.\n"
                 "Exit status: 0 converted, 1 a file error (NEW.PRO is then incomplete), 2 not two names.\n";
    return 0;
  }
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::cout << "recast " VOLMAR_RELEASE "\n";
    return 0;
  }
  return volmar::recast::runRecast(volmar::recast::joinArguments(argc, argv), std::cout, std::cerr);
}
