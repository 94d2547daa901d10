#pragma once
// The local console the sysop watches, and the local keyboard.
#include <deque>
#include <string>

namespace volmar {

class Console {
 public:
  virtual ~Console() = default;
  virtual void write(const std::string& bytes) = 0;
  // The next key of the local keyboard, or -1 when none is waiting.
  virtual int readKey() = 0;
  // Restores the terminal; called by the exit sequence (and on signals).
  virtual void close() = 0;
  // The file descriptor keys arrive on, or -1 (lets a prompt wait on it).
  virtual int keyFd() const { return -1; }
};

// The process's terminal: stdout for output, stdin in raw mode for keys.
// When stdout is a terminal whose locale says UTF-8, bytes 128-255 are shown
// as the code page 437 characters they stand for (the line and block
// characters of the menus); otherwise every byte passes unchanged. When
// stdin is not a terminal and reads nothing (/dev/null, a closed pipe), the
// keyboard counts as gone and is not asked again.
class TerminalConsole : public Console {
 public:
  TerminalConsole();
  ~TerminalConsole() override;
  void write(const std::string& bytes) override;
  int readKey() override;
  void close() override;
  int keyFd() const override;

 private:
  bool utf8_ = false;
  bool keysTty_ = false;
  bool keysGone_ = false;
  bool outputGone_ = false;
};

// Puts the local terminal back as it was before the console took it over.
// Async-signal-safe: the start-up code calls it from its handlers for
// SIGINT, SIGTERM, SIGHUP and SIGQUIT.
void restoreConsoleForSignal();

// True when the locale (LC_ALL, else LC_CTYPE, else LANG) names UTF-8.
bool localeIsUtf8();

// For tests: captured output and queued keys.
class ScriptedConsole : public Console {
 public:
  void write(const std::string& bytes) override { output += bytes; }
  int readKey() override {
    if (keys.empty()) return -1;
    int k = static_cast<unsigned char>(keys.front());
    keys.pop_front();
    return k;
  }
  void close() override { closed = true; }
  void type(const std::string& k) { keys.insert(keys.end(), k.begin(), k.end()); }

  std::string output;
  std::deque<char> keys;
  bool closed = false;
};

}  // namespace volmar
