/*
 * Builds a door session on scripted devices over a temporary sample installation, and removes the
 * installation afterwards. Both constructors end in start(), which hands the scripted line,
 * console and clock to the session and, unless the test wants to run start-up itself, fills in the
 * session fields. Keys reach the door through type(), either at once or from answers queued by
 * answer(), which the console releases as it is polled and their prompts show in its output.
 */
#include "testing/fixture.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <deque>
#include <filesystem>

#include "common/text.h"

namespace volmar {

namespace {
std::string freshRoot() {
  // The files a test writes are the sysop's alone, as the door requires of
  // its settings, whatever umask the developer runs the suite with (002
  // would make them group-writable, and the door would refuse to start).
  static const bool masked = (::umask(022), true);
  (void)masked;
  // Process id and counter together name the folder, say volmar-test-1234-0 and then
  // volmar-test-1234-1. A name left over from an earlier process with the same id is skipped by
  // the loop below.
  static std::atomic<int> counter{0};
  const char* tmp = std::getenv("TMPDIR");
  std::string base = tmp && *tmp ? tmp : "/tmp";
  // Lower case only: the door upper-cases paths and finds them again by
  // matching without regard to case.
  for (;;) {
    std::string root = base + "/volmar-test-" + std::to_string(getpid()) + "-" + std::to_string(counter++);
    if (!std::filesystem::exists(root)) {
      std::filesystem::create_directories(root);
      return root;
    }
  }
}
// The keyboard of a scripted caller who waits for a prompt before typing:
// each answer's keys arrive once its prompt has appeared on the screen
// (after the previous answer's prompt), on the line or at the keyboard.
class PromptedConsole : public ScriptedConsole {
 public:
  explicit PromptedConsole(Fixture& f) : f_(f) {}
  int readKey() override {
    // An answer is considered only once the earlier console keys are used up, and at most one is
    // released per poll. With the prompt "Name?" found at offset 10, seen_ becomes 15, so a second
    // answer to "Name?" waits for the prompt to be shown again.
    if (keys.empty() && !answers.empty()) {
      size_t at = output.find(answers.front().first, seen_);
      if (at != std::string::npos) {
        seen_ = at + answers.front().first.size();
        std::string k = answers.front().second;
        answers.pop_front();
        // On a remote session this feeds the serial line, so the console read below still finds no
        // key of its own.
        f_.type(k);
      }
    }
    return ScriptedConsole::readKey();
  }
  // Prompt and keys, in order. Only the front pair is looked at, so a prompt that never appears
  // holds back those behind it.
  std::deque<std::pair<std::string, std::string>> answers;

 private:
  Fixture& f_;
  // An offset into output, good only while output grows: after a match, clearing output hides new
  // prompts until it is longer than this again.
  size_t seen_ = 0;
};

}  // namespace

Fixture::Fixture(SampleOptions o, bool remoteLine, bool startedUp, const std::string& folder)
    : options(std::move(o)), remote(remoteLine), fresh_(freshRoot()) {
  // Set here rather than in the initializer list because fresh_ is declared after root and so is
  // initialized later.
  root = folder.empty() ? fresh_ : fresh_ + "/" + folder;
  writeSampleInstallation(root, options);
  start(startedUp);
}

// fresh_ stays empty here, and ownsRoot keeps the destructor from removing anything.
Fixture::Fixture(const std::string& existingRoot, SampleOptions o, bool remoteLine, bool startedUp)
    : root(existingRoot), ownsRoot(false), options(std::move(o)), remote(remoteLine) {
  start(startedUp);
}

void Fixture::start(bool startedUp) {
  auto ser = std::make_unique<ScriptedSerial>();
  auto con = std::make_unique<PromptedConsole>(*this);
  auto clk = std::make_unique<FakeClock>();
  // The session owns the devices; these plain pointers are taken before the moves and stay valid
  // as long as it keeps them.
  serial = ser.get();
  console = con.get();
  clock = clk.get();
  s.serial = std::move(ser);
  s.console = std::move(con);
  s.clock = std::move(clk);
  s.shell = std::make_unique<DosShell>();
  if (!startedUp) return;
  s.settings.drives['C'] = root;
  s.settings.BBSNAME = options.bbsName;
  s.settings.BBSID = options.bbsId;
  s.settings.INSTALLNUM = options.installNum;
  s.settings.comDevices['1'] = "/dev/ttyS0";
  s.BBSNAME = options.bbsName;
  s.BBSID = options.bbsId;
  s.INSTALLNUM = options.installNum;

  DateTime now = clock->now();
  s.STARTDATE = dateText4(now);
  s.SCANDATE = dateText2(now);
  s.SINCEDATE = s.SCANDATE;
  s.STARTMIN = now.hour * 60 + now.minute;

  s.NODE = remote ? "1" : "0";
  // A root of /tmp/x gives "/TMP/X/DOOR\" here, and WORKDIR, built on it, "/TMP/X/DOOR\TMP\".
  s.HOMEDIR = upperAscii(root + "/door") + "\\";
  s.WORKDIR = s.HOMEDIR + "TMP\\";

  s.DORSYSOPFIRST = upperAscii(options.sysopFirst);
  s.DORSYSOPLAST = upperAscii(options.sysopLast);
  s.COMPORT = remote ? "1" : "0";
  s.BAUD = remote ? "2400" : "0";
  s.BAUDLINE = s.BAUD + " BAUD,N,8,1";
  s.BAUDRATE = remote ? 2400 : 0;
  s.FIRSTNAME = options.firstName;
  s.LASTNAME = options.lastName;
  s.CITY = options.city;
  s.GRAPHICS = options.graphics;
  s.SECLEVEL = options.secLevel;
  s.MINLEFT = options.minutesLeft;
  s.ANSI = textValue(options.graphics) != 0 ? "Y" : "N";

  s.MSGPATH = "C:\\RBBS\\MSGS\\";
  s.USERPATH = "C:\\RBBS\\USERS\\";
  s.CALLERSFILE = "C:\\RBBS\\CALLERS";
  s.SYSOPFIRST = options.sysopFirst;
  s.SYSOPLAST = options.sysopLast;
  s.FILELISTRECLEN = 80;
  s.MSGSECLEVEL = static_cast<int16_t>(options.msgSecLevel);
  s.BULLETINPATH = "C:\\RBBS\\BLT\\BULLET";
  s.FILELIST = "C:\\RBBS\\FILES\\FMS.DIR";
  s.NEWSFILE = "C:\\RBBS\\NEWS.TXT";
  s.USERSECLEVEL = static_cast<int16_t>(options.userSecLevel);
  s.CONFIGITEM12 = "NOT USED";
  s.BBSPHONE = "(617) 555-1212";
  s.CONTROLSYSOP = options.sysopFirst + " " + options.sysopLast;
  s.DCFLAG = upperAscii(options.dcFlag);
  s.LOGFILE = "C:\\DOOR\\VOLMAR.LOG";
  s.MAINMSGFILE = "MESSAGES";
  s.MAINUSERFILE = "USERS";
  s.PROFILEFILE = "C:\\DOOR\\VOLMAR.PRO";
  s.MAXPERCONF = options.maxPerConf;
  s.MAXTOTAL = options.maxTotal;
  s.NEWSDATECOL = options.newsDateCol;
  s.PAGELINES = options.pageLines;
  s.FMS = options.fms;
  s.DORINFOPATH = "C:\\RBBS\\";
  s.UARTBASE = 0x3F8;
  s.UARTIRQ = options.uartIrq;
  s.SYSOPNAME = s.SYSOPFIRST + " " + s.SYSOPLAST;
  // A first name of SYSOP in any case takes SYSOPNAME as it is spelled, so that must be set first;
  // other names are upper-cased.
  s.USERNAME = upperAscii(s.FIRSTNAME) == "SYSOP" ? s.SYSOPNAME
                                                  : upperAscii(s.FIRSTNAME + " " + s.LASTNAME);

  for (const auto& c : options.conferences) {
    // CONFNUM is left at the last listed conference, even one whose number is out of range and
    // gets no name.
    s.CONFNUM = c.number;
    if (c.number >= 0 && c.number <= CONFMAX) s.CONFNAMES[static_cast<size_t>(c.number)] = upperAscii(c.name);
  }
  for (int i = 1; i <= CONFMAX; ++i) s.CONFSEL[static_cast<size_t>(i)] = " ";
  s.SELCOUNT = 0;

  if (s.ANSI == "Y") ANSIINIT(s);
  s.COLORCODES = "WYyRGY";
  ASSIGNTHECOLORCHOICES(s);

  s.serial->open(remote ? "/dev/ttyS0" : "", s.BAUDRATE);
  s.ROUTINE = "";
}

Fixture::~Fixture() {
  // The files are closed before their folder goes. The error code keeps a failed removal from
  // throwing out of the destructor, and VOLMAR_KEEP_TEST_FILES keeps the folder even when set to
  // nothing.
  s.userFile.close();
  s.msgFile.close();
  std::error_code ec;
  if (ownsRoot && !std::getenv("VOLMAR_KEEP_TEST_FILES")) std::filesystem::remove_all(fresh_, ec);
}

void Fixture::answer(const std::string& prompt, const std::string& keys) {
  // The cast holds because start() installs a PromptedConsole whether or not the session fields
  // are filled.
  static_cast<PromptedConsole*>(console)->answers.emplace_back(prompt, keys);
}

void Fixture::type(const std::string& keys) {
  // Before start-up has read the drop file, the fixture's own choice decides.
  bool line = s.COMPORT.empty() ? remote : s.COMPORT != "0";
  if (line) serial->type(keys);
  else console->type(keys);
}

}  // namespace volmar
