// The installed programs and the Debian package: `cmake --install` into a
// temporary prefix and the package built by CPack each hold the four
// programs, the launcher volmar-line and their manual pages, and the
// installed door runs a scripted local session on a sample installation
// written by the installed writer.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "testing/hostcheck.h"

namespace volmar {
namespace {

namespace fs = std::filesystem;

struct Ran {
  int status = -1;
  std::string out;
};

// Runs argv[0] with stdout (and stderr) into a file; `keys` arrive on stdin,
// which stays open until the program ends (a closed keyboard reads as gone).
Ran run(const std::vector<std::string>& argv, const std::string& folder, const std::string& cwd = "",
        const std::string& keys = "") {
  static int serial = 0;
  const std::string outPath = folder + "/out-" + std::to_string(++serial);
  int in[2];
  if (pipe(in) != 0) return {};
  pid_t pid = fork();
  if (pid == 0) {
    int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(in[0], 0);
    dup2(out, 1);
    dup2(out, 2);
    ::close(in[1]);
    if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  ::close(in[0]);
  if (!keys.empty() && ::write(in[1], keys.data(), keys.size()) != static_cast<ssize_t>(keys.size()))
    ADD_FAILURE() << "keys not written";
  Ran r;
  int st = 0;
  bool ended = false;
  for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(240);
       std::chrono::steady_clock::now() < end;) {
    if (waitpid(pid, &st, WNOHANG) == pid) {
      ended = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (!ended) {
    kill(pid, SIGKILL);
    waitpid(pid, &st, 0);
    ADD_FAILURE() << argv[0] << " did not end";
  }
  ::close(in[1]);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  r.out = check::slurp(outPath);
  return r;
}

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The programs of one installation (a bin folder) at work.
void exerciseInstalledPrograms(const std::string& bin, const std::string& work) {
  SCOPED_TRACE(bin);
  // Every program answers --help and -h with its usage, and --version with
  // the release.
  for (const char* program : {"volmar", "recast", "volmar-check", "volmar-net", "volmar-sample", "volmar-line"}) {
    for (const char* option : {"--help", "-h"}) {
      Ran help = run({bin + "/" + program, option}, work);
      EXPECT_EQ(help.status, 0) << program << " " << option << "\n" << help.out;
      EXPECT_EQ(help.out.rfind(std::string("usage: ") + program, 0), 0u) << program << " " << option << "\n" << help.out;
    }
    Ran release = run({bin + "/" + program, "--version"}, work);
    EXPECT_EQ(release.status, 0) << program << "\n" << release.out;
    EXPECT_EQ(release.out, std::string(program) + " " VOLMAR_VERSION "\n");
  }
  // Without its options the launcher (a script, so this shows it installed
  // executable) names what is missing, as a bad command line.
  Ran line = run({bin + "/volmar-line"}, work);
  EXPECT_EQ(line.status, 2);
  EXPECT_TRUE(has(line.out, "volmar-line: no template folder (-t) given\nusage: volmar-line -t TEMPLATE")) << line.out;

  const std::string site = work + "/site";
  ASSERT_EQ(run({bin + "/volmar-sample", site}, work).status, 0);
  Ran checked = run({bin + "/volmar-check", site + "/door/", "0"}, work);
  EXPECT_EQ(checked.status, 0) << checked.out;

  // A local caller selects the main conference, downloads and returns.
  Ran session = run({bin + "/volmar", "0", "door/"}, work, site, "\rS\rMAIN\rA\r\rD\rR\r");
  EXPECT_EQ(session.status, 0) << session.out;
  const std::string log = check::slurp(site + "/door/VOLMAR.LOG");
  EXPECT_TRUE(has(log, "---Downloaded MAIL")) << log;
  EXPECT_TRUE(has(log, "JOHN SMITH exited VOLMAR (tm) DOOR release " VOLMAR_VERSION)) << log;
  EXPECT_FALSE(has(log, "+++Error")) << log;
  EXPECT_EQ(check::slurp(site + "/door/TMP/VOLTEST.QWK").substr(0, 2), "PK");
}

TEST(Install, IntoAPrefixAndAsAPackageTheDoorRunsASession) {
  // The folders on the way to the installation are the sysop's alone, as
  // volmar-check asks, whatever umask the suite runs with.
  ::umask(022);
  char pattern[] = "/tmp/volmar-install-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string tmp = pattern;

  const std::string prefix = tmp + "/prefix";
  Ran installed = run({VOLMAR_CMAKE, "--install", VOLMAR_BUILD_DIR, "--prefix", prefix}, tmp);
  ASSERT_EQ(installed.status, 0) << installed.out;

  Ran packed = run({VOLMAR_CPACK, "--config", VOLMAR_BUILD_DIR "/CPackConfig.cmake", "-B", tmp + "/pkg"}, tmp);
  ASSERT_EQ(packed.status, 0) << packed.out;
  std::string deb;
  for (const auto& e : fs::directory_iterator(tmp + "/pkg"))
    if (e.path().filename().string().rfind("volmar_" VOLMAR_VERSION "_", 0) == 0 && e.path().extension() == ".deb")
      deb = e.path();
  ASSERT_FALSE(deb.empty()) << packed.out;

  Ran listing = run({"dpkg-deb", "-c", deb}, tmp);
  ASSERT_EQ(listing.status, 0) << listing.out;
  Ran fields = run({"dpkg-deb", "-f", deb, "Depends", "Recommends"}, tmp);
  EXPECT_TRUE(has(fields.out, "libzip")) << fields.out;
  EXPECT_TRUE(has(fields.out, "Recommends: lrzsz")) << fields.out;
  for (const char* program : {"volmar", "recast", "volmar-check", "volmar-net", "volmar-sample", "volmar-line"}) {
    EXPECT_TRUE(has(listing.out, std::string(" ./usr/bin/") + program + "\n")) << program << "\n" << listing.out;
    EXPECT_TRUE(fs::exists(prefix + "/bin/" + program)) << program;
  }
  for (const char* page :
       {"man8/volmar.8", "man8/volmar-check.8", "man8/volmar-line.8", "man1/recast.1", "man1/volmar-net.1",
        "man1/volmar-sample.1"}) {
    EXPECT_TRUE(has(listing.out, std::string(" ./usr/share/man/") + page + ".gz\n")) << page << "\n" << listing.out;
    // Each page has the usual sections for the command line, files and exit statuses.
    Ran text = run({"zcat", prefix + "/share/man/" + page + ".gz"}, tmp);
    for (const char* section : {".SH SYNOPSIS", ".SH FILES", ".SH EXIT STATUS"})
      EXPECT_TRUE(has(text.out, section)) << page << " lacks " << section;
  }

  for (const char* doc : {"copyright", "changelog.gz"})
    EXPECT_TRUE(has(listing.out, std::string(" ./usr/share/doc/volmar/") + doc + "\n")) << doc << "\n" << listing.out;
  // The package passes lintian without errors, where lintian is installed.
  if (std::system("command -v lintian >/dev/null 2>&1") == 0) {
    Ran lint = run({"lintian", "--fail-on", "error", deb}, tmp);
    EXPECT_EQ(lint.status, 0) << lint.out;
    EXPECT_FALSE(lint.out.rfind("E: ", 0) == 0 || has(lint.out, "\nE: ")) << lint.out;
  } else {
    std::printf("lintian is not installed: the package is not checked with it\n");
  }

  Ran unpacked = run({"dpkg-deb", "-x", deb, tmp + "/root"}, tmp);
  ASSERT_EQ(unpacked.status, 0) << unpacked.out;
  // The copyright file grants the project's licence in the machine-readable
  // format: the licence text of LICENSE, a blank line written as " .".
  {
    const std::string copyright = check::slurp(tmp + "/root/usr/share/doc/volmar/copyright");
    const std::string license = check::slurp(VOLMAR_SOURCE_DIR "/LICENSE");
    EXPECT_EQ(copyright.rfind("Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n", 0), 0u);
    EXPECT_TRUE(has(license, "Copyright (c) 2027 The VOLMAR developers\n")) << license;
    std::string text = "\nFiles: *\nCopyright: 2027 The VOLMAR developers\nLicense: Expat\n";
    std::istringstream lines(license.substr(license.find("Permission is hereby granted")));
    for (std::string l; std::getline(lines, l);) text += l.empty() ? " .\n" : " " + l + "\n";
    EXPECT_TRUE(has(copyright, text)) << copyright;
  }
  fs::create_directories(tmp + "/from-prefix");
  fs::create_directories(tmp + "/from-package");
  exerciseInstalledPrograms(prefix + "/bin", tmp + "/from-prefix");
  exerciseInstalledPrograms(tmp + "/root/usr/bin", tmp + "/from-package");

  if (!std::getenv("VOLMAR_KEEP_TEST_FILES")) fs::remove_all(tmp);
}

// scripts/build on a small project of its own: a value with blanks is one
// setting, and a setting an earlier run gave and a later one does not goes
// back to its default.
TEST(BuildScript, TakesValuesWithBlanksAndHoldsNoEarlierSetting) {
  char pattern[] = "/tmp/volmar-build-script-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string tmp = pattern;
  fs::create_directories(tmp + "/scripts");
  fs::copy_file(VOLMAR_SOURCE_DIR "/scripts/build", tmp + "/scripts/build");
  {
    std::ofstream cmake(tmp + "/CMakeLists.txt");
    cmake << "cmake_minimum_required(VERSION 3.25)\nproject(probe NONE)\n"
             "set(VOLMAR_MAINTAINER \"VOLMAR developers <volmar@bbs.example.org>\" CACHE STRING \"\")\n"
             "option(VOLMAR_WERROR \"\" OFF)\n"
             "file(WRITE ${CMAKE_BINARY_DIR}/settings \"${VOLMAR_MAINTAINER}|${VOLMAR_WERROR}\")\n";
  }
  const struct {
    const char* flags;
    const char* settings;
  } runs[] = {
      {"-DVOLMAR_WERROR=ON -DVOLMAR_MAINTAINER=Jane Sysop <jane@bbs.example>", "Jane Sysop <jane@bbs.example>|ON"},
      {"-DVOLMAR_WERROR=ON", "VOLMAR developers <volmar@bbs.example.org>|ON"},
      {"-D VOLMAR_MAINTAINER=Al Jones <al@bbs.example>", "Al Jones <al@bbs.example>|OFF"},
      {"", "VOLMAR developers <volmar@bbs.example.org>|OFF"},
  };
  for (const auto& r : runs) {
    SCOPED_TRACE(r.flags);
    Ran built = run({"env", std::string("VOLMAR_CMAKE_FLAGS=") + r.flags, tmp + "/scripts/build"}, tmp);
    EXPECT_EQ(built.status, 0) << built.out;
    EXPECT_EQ(check::slurp(tmp + "/build/settings"), r.settings);
  }
  if (!std::getenv("VOLMAR_KEEP_TEST_FILES")) fs::remove_all(tmp);
}

// scripts/layers on a small tree of its own, laid out by a README table as
// the project's is: each include that points up a layer, two folders of
// one layer that include each other and test support outside testing/ are
// named with their file and line; a tree without them passes.
TEST(LayersScript, NamesWhatPointsTheWrongWay) {
  char pattern[] = "/tmp/volmar-layers-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string tmp = pattern;
  auto put = [&](const std::string& name, const std::string& text) {
    fs::create_directories(fs::path(tmp + "/" + name).parent_path());
    std::ofstream(tmp + "/" + name) << text;
  };
  fs::create_directories(tmp + "/scripts");
  fs::copy_file(VOLMAR_SOURCE_DIR "/scripts/layers", tmp + "/scripts/layers");
  put("README.md",
      "# X\n\n## How the code is laid out\n\n| layer | folders | holds |\n|---|---|---|\n"
      "| 1 | `common/` | a |\n| 2 | `door/platform/` | b |\n| 3 | `door/core/` | c |\n"
      "| 4 | `door/host/`, `door/select/` | d |\n| 5 | `door/packet/` | e |\n\n## Other\n");
  put("common/text.h", "#pragma once\n");
  put("door/platform/file.cpp", "#include \"common/text.h\"\n#include <string>\n");
  put("door/core/session.h", "#pragma once\n#include \"door/platform/file.h\"\n");
  put("door/host/msgbase.cpp", "#include \"door/core/session.h\"\n#include \"door/select/pick.h\"\n");
  put("door/packet/export.cpp", "#include \"door/host/msgbase.h\"\n");
  put("door/packet/export_test.cpp", "#include \"testing/fixture.h\"\n#include \"door/packet/x.h\"\n");
  const std::string layers = tmp + "/scripts/layers";
  Ran clean = run({"bash", layers, tmp}, tmp);
  EXPECT_EQ(clean.status, 0) << clean.out;
  EXPECT_EQ(clean.out, "");

  put("door/platform/file.cpp", "#include \"common/text.h\"\n#include \"door/core/session.h\"\n");
  put("door/select/pick.cpp", "#include \"door/host/msgbase.h\"\n");
  put("door/packet/packet_testing.h", "#pragma once\n");
  put("door/core/menu.cpp", "  #  include \"testing/fixture.h\"\n");
  Ran found = run({"bash", layers, tmp}, tmp);
  EXPECT_EQ(found.status, 1);
  for (const char* line : {"door/platform/file.cpp:2: layer 2 includes door/core/session.h of layer 3",
                           "door/packet/packet_testing.h: test support outside testing/",
                           "door/core/menu.cpp:1: includes test support testing/fixture.h",
                           "door/host/ and door/select/ include each other"})
    EXPECT_NE(found.out.find(line), std::string::npos) << line << "\n" << found.out;
  if (!std::getenv("VOLMAR_KEEP_TEST_FILES")) fs::remove_all(tmp);
}

}  // namespace
}  // namespace volmar
