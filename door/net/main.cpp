// volmar-net [--door DOORDIR] toss PACKET | scan [--done] OUT.REP: this
// board as a node of a network of boards. See net.h.
#include <iostream>
#include <string>
#include <vector>

#include "door/net/net.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 1 && args[0] == "--version") {
    std::cout << "volmar-net " VOLMAR_RELEASE "\n";
    return 0;
  }
  return volmar::net::runNet(args, std::cout, std::cerr);
}
