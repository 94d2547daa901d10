#pragma once
// The serial-port kit: the caller's line.
#include <cstdint>
#include <deque>
#include <string>

namespace volmar {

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
  virtual bool carrierLost() = 0;
  virtual void setDTR(bool on) = 0;
  virtual void send(const std::string& bytes) = 0;
  // Waits up to timeoutMs for a received byte (or a hang-up); returns at once
  // when one is already waiting. Lets a prompt idle without spinning.
  virtual void waitForInput(int timeoutMs) = 0;
  // The device the line was last opened on ("" for a local session).
  virtual std::string device() const = 0;
};

// A tty device: a serial port or a pseudo-terminal.
class TermiosSerial : public SerialKit {
 public:
  TermiosSerial();
  ~TermiosSerial() override;
  void open(const std::string& device, int32_t speed) override;
  void close() override;
  bool isOpen() const override { return fd_ >= 0; }
  void flushInput() override;
  bool byteAvailable() override;
  uint8_t readByte() override;
  bool carrierLost() override;
  void setDTR(bool on) override;
  void send(const std::string& bytes) override;
  void waitForInput(int timeoutMs) override;
  std::string device() const override { return device_; }

 private:
  void fill(int timeoutMs);  // moves what the device holds into the buffer
  void updateFlow();
  int fd_ = -1;
  std::string device_;
  bool isPty_ = false;
  bool hungUp_ = false;
  bool xoffSent_ = false;   // we asked the caller to hold
  bool heldByPeer_ = false; // the caller sent XOFF
  std::deque<uint8_t> buffer_;
};

// For tests: queued caller keys, captured output, a carrier switch.
class ScriptedSerial : public SerialKit {
 public:
  void open(const std::string& device, int32_t speed) override;
  void close() override { open_ = false; ++closes; }
  bool isOpen() const override { return open_; }
  void flushInput() override { if (open_) input.clear(); }
  bool byteAvailable() override { return open_ && !input.empty(); }
  uint8_t readByte() override;
  bool carrierLost() override { return open_ && !carrier; }
  void setDTR(bool on) override { dtr = on; if (!on) carrier = false; }
  void send(const std::string& bytes) override { if (open_) output += bytes; }
  void waitForInput(int) override {}
  std::string device() const override { return device_; }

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
