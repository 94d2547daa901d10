// volmar-check DOORDIR... [NODE]: checks a door installation before the
// first caller. See check.h.
#include <iostream>
#include <string>
#include <vector>

#include "door/check/check.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 1 && args[0] == "--version") {
    std::cout << "volmar-check " VOLMAR_RELEASE "\n";
    return 0;
  }
  return volmar::installcheck::runCheck(args, std::cout, std::cerr);
}
