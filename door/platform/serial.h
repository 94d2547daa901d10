#pragma once
// The serial-port kit: the caller's line.
#include <cstdint>
#include <deque>
#include <functional>
#include <string>

namespace volmar {

// The port value that puts the caller's line on the door's standard input
// and output (a server that runs the door on a terminal of its own).
inline constexpr const char* kStdioLine = "STDIO";

class SerialKit {
 public:
  virtual ~SerialKit() = default;
  // Opens the line. An empty device is "port 0": nothing is opened, and every
  // other operation does nothing and reports no carrier loss (local session).
  // A speed of 0 leaves the line speed as it is.
  virtual void open(const std::string& device, int32_t speed) = 0;
  virtual void close() = 0;
  virtual bool isOpen() const = 0;
  virtual void flushInput() = 0;
  virtual bool byteAvailable() = 0;
  virtual uint8_t readByte() = 0;  // 0 when nothing waits
  // True when the caller is gone from the line. Port 0 never reports a loss.
  virtual bool carrierLost() = 0;
  virtual void setDTR(bool on) = 0;
  virtual void send(const std::string& bytes) = 0;
  // Waits up to timeoutMs for a received byte, a hang-up, a byte on keyFd
  // (the local keyboard; -1 for none) or a signal, and wakes on the first of
  // them; returns at once when a byte is already waiting. Lets a prompt idle
  // without spinning. False when the kit cannot wait (the test kit): the
  // caller then lets its clock pass the time instead.
  virtual bool waitForInput(int timeoutMs, int keyFd = -1) = 0;
  // The device the line was last opened on ("" for a local session).
  virtual std::string device() const = 0;
  // Reads and throws away what arrives until nothing has come for quietMs,
  // for mostMs at the longest (or until the caller is gone).
  virtual void discardUntilQuiet(int quietMs, int mostMs);

  // Output the line holds back (the caller's XOFF, or a caller who reads
  // nothing, so the line takes no more) is not waited for blindly: send asks
  // the hold check when a hold begins (began true) and again about every
  // quarter second while it lasts. Wait keeps waiting; Drop gives up the rest
  // of this output; Gone also counts the caller as gone from the line
  // (carrierLost() from then on). Without a check a hold lasts until the
  // caller lets go, hangs up or a signal comes.
  enum class Hold { Wait, Drop, Gone };
  using HoldCheck = std::function<Hold(bool began)>;
  // (A kit that wraps another hands the check on to it.)
  virtual void setHoldCheck(HoldCheck check) { holdCheck_ = std::move(check); }

  // How bytes from the caller become keys. AsSent: every byte is a key as it
  // comes (backspace rubs out at the prompt, all else is stored). Terminal,
  // for the terminals of today: DEL (their Backspace key) arrives as
  // backspace, and the escape sequence of a cursor or function key (ESC [
  // ... final, ESC O ... final) is dropped whole, as is an ESC on its own,
  // so none of it is ever stored.
  enum class Keys { AsSent, Terminal };
  virtual void setKeys(Keys keys) { keys_ = keys; }
  Keys keys() const { return keys_; }

  // Lets a transfer program have the line without letting go of it: the kit
  // stops reading and writing as on close(), but keeps the line open, so the
  // far end never sees it hung up while the line changes hands. The next
  // open() of the same device takes it back; close() lets go of it for good.
  virtual void release() { close(); }
  // The open descriptor of a released line, for the transfer program's
  // standard input and output; -1 when the kit holds none.
  virtual int heldLine() const { return -1; }

 protected:
  HoldCheck holdCheck_;
  Keys keys_ = Keys::AsSent;
};

// Turns the bytes of a terminal of today into keys (SerialKit::Keys::
// Terminal): feed() each byte as it arrives, and take the key it gives.
class TerminalKeys {
 public:
  // A sequence whose next byte comes later than this was no key's sequence
  // (an ESC pressed on its own, then "[" typed): the byte starts afresh.
  static constexpr long kSequenceGapMs = 500;
  // False when the byte is part of a sequence (or is DEL made backspace's
  // twin: then `key` is 8 and the result true).
  bool feed(uint8_t byte, long nowMs, uint8_t& key);
  void reset() { state_ = State::Idle; }

 private:
  enum class State { Idle, Escape, Csi, CsiBracket, Ss3 };
  State state_ = State::Idle;
  long lastMs_ = 0;
};

// A tty device: a serial port or a pseudo-terminal, in raw mode (8N1). The
// kit handles XON/XOFF itself, the way the DOS kit's receive interrupt did:
// it keeps a receive buffer of 1024 bytes, asks the caller to hold (XOFF)
// when more than 768 bytes wait and to go on (XON) when reading brings them
// under 256; XON/XOFF bytes from the caller are not stored but hold and
// release the sending. On a serial port CTS flow control is left to the
// driver, and carrier lost means DCD low. A pseudo-terminal has no modem
// lines: there the far end closing (hang-up) is the carrier loss.
// While output is held back the kit goes on reading: XON and XOFF always
// count, and what does not fit the buffer is dropped, as the DOS kit's
// receive interrupt dropped it. Whatever the caller's terminal ends a line
// with reaches the door as one carriage return: an LF or NUL directly after a
// CR is dropped (telnet clients send CR LF or CR NUL), and a lone LF counts
// as the CR.
class TermiosSerial : public SerialKit {
 public:
  static constexpr size_t kBufferSize = 1024;
  static constexpr size_t kXoffAbove = 768;
  static constexpr size_t kXonBelow = 256;
  static constexpr uint8_t XON = 0x11;
  static constexpr uint8_t XOFF = 0x13;

  TermiosSerial();
  // Also puts the door's own terminal back as it was, when the line was on it.
  ~TermiosSerial() override;
  // A device of kStdioLine ("STDIO") is the terminal on the door's standard
  // input: the kit uses the descriptor it was handed (never the terminal's
  // name, which the door's account may not be allowed to open) and leaves
  // the speed to the server that owns it. Its settings and its blocking mode
  // as the door found them come back when the kit is destroyed (or from a
  // signal handler through restoreLineForSignal), not on close: around a
  // transfer raw mode stays, as on any other line.
  void open(const std::string& device, int32_t speed) override;
  void close() override;
  bool isOpen() const override { return open_; }
  void flushInput() override;
  bool byteAvailable() override;
  uint8_t readByte() override;
  // After close() this still tells whether the caller is gone from the line
  // (as sampled when the line was closed), so the exit sequence can ask
  // after handing the port back. Port 0 never reports a loss.
  bool carrierLost() override;
  // Off drops DTR on a serial port (the modem hangs up). A pseudo-terminal
  // has no DTR: the line is closed instead. Either way the carrier counts
  // as lost from then on.
  void setDTR(bool on) override;
  void send(const std::string& bytes) override;
  bool waitForInput(int timeoutMs, int keyFd = -1) override;
  std::string device() const override { return device_; }
  void release() override;
  int heldLine() const override { return heldFd_; }
  int fd() const { return fd_; }

 private:
  // Moves what the device holds into the buffer, waiting up to timeoutMs
  // for the first byte; handles the caller's XON and XOFF and notices a
  // hang-up. Keep stops reading at a full buffer (the rest waits in the
  // device); Drop reads everything and drops what does not fit.
  enum class Overflow { Keep, Drop };
  void fill(int timeoutMs, Overflow overflow = Overflow::Keep);
  void take(uint8_t byte);
  void updateFlow();
  bool writeFlowByte(uint8_t byte);
  bool lineDead();  // hang-up seen, DTR dropped, or DCD low
  void letGo(bool keepHeld);
  int fd_ = -1;
  int heldFd_ = -1;  // the line kept open while a transfer program has it
  bool open_ = false;
  std::string device_;
  bool isPty_ = false;
  bool onStdio_ = false;  // the line is the door's own terminal
  bool hungUp_ = false;
  bool dtrDropped_ = false;
  bool lostAtClose_ = false;
  bool speedSet_ = false;
  unsigned formerSpeed_ = 0;
  bool xoffSent_ = false;   // we asked the caller to hold
  bool heldByPeer_ = false; // the caller sent XOFF
  bool afterCR_ = false;    // the last byte taken was a CR
  TerminalKeys sequences_;  // with Keys::Terminal
  std::deque<uint8_t> buffer_;
};

// Why standard input and output cannot carry the caller's line ("" when they
// can: both are the same terminal).
std::string stdioLineProblem();
// Puts the terminal on standard input back as the line kit found it, when
// the kit took it over. Async-signal-safe.
void restoreLineForSignal();

// For tests: queued caller keys, captured output, a carrier switch.
class ScriptedSerial : public SerialKit {
 public:
  void open(const std::string& device, int32_t speed) override;
  void close() override { open_ = false; ++closes; }
  bool isOpen() const override { return open_; }
  void flushInput() override { if (open_) input.clear(); }
  bool byteAvailable() override { return open_ && !input.empty(); }
  uint8_t readByte() override;
  // Like the real kit, the carrier is still reported after close().
  bool carrierLost() override { return !device_.empty() && !carrier; }
  void setDTR(bool on) override { dtr = on; if (!on) carrier = false; }
  void send(const std::string& bytes) override { if (open_) output += bytes; }
  bool waitForInput(int, int = -1) override { return false; }
  std::string device() const override { return device_; }
  // The queued keys are what the caller types at the prompts to come.
  void discardUntilQuiet(int, int) override {}

  void type(const std::string& keys) { input.insert(input.end(), keys.begin(), keys.end()); }

  std::deque<uint8_t> input;
  std::string output;
  bool carrier = true;
  bool dtr = true;
  int opens = 0;
  int closes = 0;
  int32_t speed = 0;

 private:
  bool open_ = false;
  std::string device_;
};

}  // namespace volmar
