#include "door/platform/file_console.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "common/errors.h"
#include "testing/plantedfifo.h"
#include "testing/fixture.h"

namespace volmar {
namespace {

// The console file never holds more than its maximum: a write that would
// pass it drops the oldest part first, keeping the newest from the start of
// a line, and the next call goes on with what is there.
TEST(FileConsole, TheFileStaysWithinItsMaximumAndKeepsTheNewest) {
  Fixture f;
  const std::string path = f.path("NODE1.LOG");
  constexpr size_t kMax = 4096;
  std::string all;
  {
    FileConsole console(path, kMax);
    for (int i = 0; i < 1000; ++i) {
      std::string line = "\x1b[33mline " + std::to_string(i) + "\r\n";
      console.write(line);
      all += line;
      ASSERT_LE(readFile(path).size(), kMax) << i;
    }
  }
  std::string kept = readFile(path);
  EXPECT_GE(kept.size(), kMax / 2 - 100);
  EXPECT_EQ(kept.compare(0, 5, "\x1b[33m"), 0) << "cut inside a line: " << kept.substr(0, 20);
  EXPECT_EQ(all.compare(all.size() - kept.size(), kept.size(), kept), 0) << "not the newest part";

  // The next connection appends to what is there; a write bigger than the
  // whole maximum leaves its own newest part.
  {
    FileConsole console(path, kMax);
    console.write("next call\r\n");
    EXPECT_EQ(readFile(path), kept + "next call\r\n");
    std::string big(3 * kMax, 'b');
    big += "END";
    console.write(big);
    std::string now = readFile(path);
    EXPECT_LE(now.size(), kMax);
    EXPECT_EQ(now.substr(now.size() - 3), "END");
  }
}

// The console folder is shared by the callers' accounts: what one of them
// puts in place of a node's console file (a link to a file of the next
// caller's, a FIFO) is refused, and the caller's screens go nowhere else.
TEST(FileConsole, WhatIsPutInTheFilesPlaceIsRefused) {
  Fixture f;
  writeFile(f.path("victim"), "keep");
  const std::string path = f.path("NODE1.LOG");
  for (int kind = 0; kind < 3; ++kind) {
    SCOPED_TRACE(kind);
    ::unlink(path.c_str());
    std::unique_ptr<PlantedFifo> fifo;
    const std::string victim = f.path("victim");
    if (kind == 0) {
      ASSERT_EQ(::symlink(victim.c_str(), path.c_str()), 0);
    } else if (kind == 1) {
      ASSERT_EQ(::link(victim.c_str(), path.c_str()), 0);
    } else {
      fifo = std::make_unique<PlantedFifo>(path);
    }
    try {
      FileConsole console(path, 4096);
      console.write("screens");
      ADD_FAILURE() << "taken";
    } catch (const DoorError& e) {
      EXPECT_NE(std::string(e.what()).find(path + " is not a plain file"), std::string::npos) << e.what();
    }
    if (fifo) {
      EXPECT_FALSE(fifo->waitedOn());
    }
    EXPECT_EQ(readFile(f.path("victim")), "keep");
  }
}

}  // namespace
}  // namespace volmar
