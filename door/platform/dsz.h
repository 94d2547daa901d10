#pragma once
// The protocol driver form of the shell:
//   DSZ port P speed S sx|sb|sb -g|sz FILE   (send)
//   DSZ port P speed S rx|rb|rz FILE         (receive)
// runs the matching lrzsz program on the caller's line and returns its exit
// status as the errorlevel.
#include <functional>
#include <map>
#include <string>

#include "door/platform/serial.h"

namespace volmar {

// What the protocol driver form uses of the door.
struct TransferContext {
  const std::map<char, std::string>& drives;      // DOS drive letter -> host folder
  const std::map<char, std::string>& comDevices;  // port character -> device (kStdioLine included)
  const std::map<std::string, std::string>& programs;  // "sz", "rb", ... -> program to run
  long limitSeconds = 0;  // longest a transfer may run; 0 = until the caller's time is up
  // The caller's seconds left, asked as each program starts.
  std::function<long()> secondsLeft;
  // The door's open line: a program on its device gets the descriptor the
  // door holds instead of opening the device again. May be null.
  SerialKit* serial = nullptr;
};

int runDsz(const TransferContext& ctx, const std::string& commandLine);

}  // namespace volmar
