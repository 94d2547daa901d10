// recast: converts a profile file of the older layout into the door's.
//   recast OLD.PRO NEW.PRO
#include <iostream>

#include "recast/recast.h"

int main(int argc, char** argv) {
  return volmar::recast::runRecast(volmar::recast::joinArguments(argc, argv), std::cout, std::cerr);
}
