// Fuzz target: the reply-file import. The input is the reply file a caller's
// packet carried (BBSID.MSG in the work folder); the door enters its replies
// into the small installation's message files.
//
// Beyond the harness's rule: afterwards every host message file is
// consistent (its checkpoint describes whole messages), the messages that
// were there before are byte-identical, the checkpoint changed only in its
// two counters, and nothing outside the message files, the door log and the
// work folder changed.
#include "fuzz/harness.h"
#include "testing/replies.h"

using namespace volmar;

namespace {

void checkMessageFile(const std::string& name, const std::string& before, const std::string& after) {
  std::string problem = check::messageFileProblem(after);
  if (!problem.empty()) fuzz::finding(name + ": " + problem);
  check::MessageFileShape old;
  check::messageFileProblem(before, &old);
  const size_t kept = static_cast<size_t>(old.nextRec - 1) * 128;
  if (after.size() < kept || after.compare(128, kept - 128, before, 128, kept - 128) != 0)
    fuzz::finding(name + ": a message that was there before changed");
  for (size_t i = 0; i < 128; ++i) {
    const bool counter = i < 8 || (i >= 74 && i < 81);
    if (!counter && after[i] != before[i]) fuzz::finding(name + ": checkpoint byte " + std::to_string(i + 1) + " changed");
  }
}

}  // namespace

void fuzz::writeSeeds(const std::string& folder) {
  Fixture f(smallInstallation());
  using replies::Reply;
  const std::string id = f.s.BBSID;
  Reply pub;
  Reply priv;
  priv.status = '*';
  priv.conference = 3;
  priv.to = "BOB JONES";
  priv.password = "SWORDFISH";
  priv.lines = {"Line one.", "Line two is a little longer than the first one was.", std::string(200, 'x')};
  Reply headerOnly;
  headerOnly.lines.clear();
  Reply stranger;
  stranger.conference = 5;
  Reply unknown;
  unknown.conference = 9;
  writeSeed(folder, "two-replies", replies::replyFile(id, {pub, priv}));
  writeSeed(folder, "header-only", replies::replyFile(id, {headerOnly, pub}));
  writeSeed(folder, "refused", replies::replyFile(id, {stranger, unknown, pub}));
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Fixture f(fuzz::smallInstallation());
  fuzz::onDriveC(f);
  writeFile(f.path("door/TMP/" + f.s.BBSID + ".MSG"), fuzz::bytes(data, size));
  auto before = check::snapshot(f.root);
  fuzz::runAsDoor(f.s, [](Session& s) {
    WRITENEWMESSAGES(s);
    POSTTHEULCOUNT(s);
  });
  f.s.msgFile.close();
  f.s.replyFile.close();
  auto after = check::snapshot(f.root);
  for (const auto& path : check::changedPaths(before, after)) {
    if (check::startsWith(path, "rbbs/msgs/")) {
      if (!before.count(path)) fuzz::finding("import created " + path);
      if (!after.count(path)) fuzz::finding("import removed " + path);
      checkMessageFile(path, before[path], after[path]);
    } else if (path != "door/VOLMAR.LOG" && !check::startsWith(path, "door/TMP/")) {
      fuzz::finding("import changed " + path);
    }
  }
  return 0;
}
