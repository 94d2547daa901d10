// Fuzz target: the reply-file import. The input holds three parts separated
// by the byte 0x1E: the start of the main conference's checkpoint record
// (empty: the sample's), the caller's record of the main user file (empty:
// the sample's), and the reply file a caller's packet carried (BBSID.MSG in
// the work folder); the door enters its replies into the small
// installation's message files.
//
// Beyond the harness's rule: afterwards every host message file that was
// consistent before (its checkpoint describes whole messages) still is, the
// messages that were there before are byte-identical, the checkpoint changed
// only in its two counters, and nothing outside the message files, the door
// log, the fingerprints of entered replies and the work folder changed.
#include "fuzz/harness.h"
#include "testing/replies.h"

using namespace volmar;

namespace {

void checkMessageFile(const std::string& name, const std::string& before, const std::string& after) {
  // A damaged checkpoint is not the import's to mend; it must only not crash.
  if (!check::messageFileProblem(before).empty()) return;
  // The door rewrites a number over the old one's first positions as the
  // host does; after a checkpoint the host did not spell that way the new
  // number reads back as another one.
  if (!check::hostWrittenNumber(before.substr(0, 8)) || !check::hostWrittenNumber(before.substr(74, 7))) return;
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
  // An extended-mode reader's long To and Subject, whole at the top of the text.
  Reply longFields;
  longFields.to = "Bartholomew Fitzgerald-Worthington III";
  longFields.subject = "A rather long subject line that exceeds twenty-five characters";
  longFields.lines = {"To: " + longFields.to, "Subject: " + longFields.subject, "", "The writer's words."};
  const std::string none = "\x1e\x1e";
  writeSeed(folder, "two-replies", none + replies::replyFile(id, {pub, priv}));
  writeSeed(folder, "header-only", none + replies::replyFile(id, {headerOnly, pub}));
  writeSeed(folder, "refused", none + replies::replyFile(id, {stranger, unknown, pub}));
  writeSeed(folder, "reader-header-lines", none + replies::replyFile(id, {longFields, pub}));
  const std::string checkpoint = f.file("rbbs/msgs/MESSAGES").substr(0, 128);
  const std::string own = fuzz::callerRecord(f, "rbbs/users/USERS");
  writeSeed(folder, "host-records", checkpoint + "\x1e" + own + "\x1e" + replies::replyFile(id, {pub}));
  // A next record the host would not spell so (" 03"): the rewrite of the
  // checkpoint after one reply reads 53, past the end of the file.
  std::string zeroLed = checkpoint;
  zeroLed.replace(74, 7, " 03    ");
  writeSeed(folder, "next-record-leading-zero", zeroLed + "\x1e" + own + "\x1e" + replies::replyFile(id, {pub}));
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto fixture = fuzz::freshSession();
  Fixture& f = *fixture;
  fuzz::onDriveC(f);
  auto parts = fuzz::splitInput(fuzz::bytes(data, size), 3);
  if (!parts[0].empty()) {
    std::string main = f.file("rbbs/msgs/MESSAGES");
    main.replace(0, std::min<size_t>(parts[0].size(), 128), parts[0].substr(0, 128));
    // A NEXTREC far past the end has the door write its replies there, a
    // file of up to a gigabyte that the checks would read back; the
    // reliability tests cover that checkpoint.
    if (check::decimalField(main.substr(74, 7)) > static_cast<long>(main.size() / 128) + 64) return 0;
    writeFile(f.path("rbbs/msgs/MESSAGES"), main);
  }
  fuzz::replaceUserRecord(f, "rbbs/users/USERS", f.s.USERNAME, parts[1]);
  writeFile(f.path("door/TMP/" + f.s.BBSID + ".MSG"), parts[2]);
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
    } else if (path != "door/VOLMAR.LOG" && path != "door/VOLMARFP.DAT" && !check::startsWith(path, "door/TMP/")) {
      fuzz::finding("import changed " + path);
    }
  }
  return 0;
}
