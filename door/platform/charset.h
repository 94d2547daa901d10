#pragma once
// The caller's character set. The door's texts are code page 437 bytes;
// a caller whose terminal speaks UTF-8 gets them, and types to the door, in
// UTF-8, translated here at the edge of the line. Bytes 0x00-0x1F and 0x7F
// are controls on the line (line ends, the ESC of colour sequences, bell,
// XON/XOFF) and pass both ways as they are; the upper half 0x80-0xFF goes
// out as the UTF-8 form of its code page 437 character.
#include <cstdint>
#include <memory>
#include <string>

#include "door/platform/console.h"
#include "door/platform/serial.h"

namespace volmar {

enum class Charset { Cp437, Utf8 };

// "CP437" or "UTF-8", as volmar.ini spells them.
const char* charsetName(Charset c);
// The value of a CHARSET setting, in any case ("CP437", "UTF-8", "UTF8");
// false when it is none of them.
bool parseCharset(const std::string& value, Charset& out);

// The Unicode code point a code page 437 byte stands for on the line: the
// byte itself below 0x80, the table's character above.
uint32_t cp437CodePoint(uint8_t byte);

// Code page 437 bytes as UTF-8 text (bytes below 128 unchanged).
std::string cp437ToUtf8(const std::string& bytes);
// True when the bytes hold one of the upper half, which UTF-8 spells
// differently (most of what the door sends is colour sequences and ASCII).
bool hasUpperHalf(const std::string& bytes);

// Reads UTF-8 one byte at a time, as it comes off the line. A character
// code page 437 has (ASCII included) comes out as its byte; any other
// character is dropped, and so is a broken sequence (a stray continuation
// byte, an overlong form, a surrogate, a lead byte cut short), without
// stopping what follows: the byte that broke a sequence is read afresh.
// The graphic forms of the control positions 0x01-0x1F and 0x7F (the
// smiley, the arrows, the house) are not taken for those controls: a typed
// arrow must not become an ESC.
class Utf8Decoder {
 public:
  // Feeds one byte; returns true and sets `out` when it completed a
  // character that maps to a code page 437 byte.
  bool feed(uint8_t byte, uint8_t& out);
  // Feeds one byte; the code point it completed, or -1.
  int32_t next(uint8_t byte);
  // Forgets a sequence begun but not finished.
  void reset() { need_ = 0; }
  bool pending() const { return need_ != 0; }
  // How many broken sequences and stray bytes were dropped so far.
  long broken() const { return broken_; }

 private:
  uint32_t code_ = 0;
  int need_ = 0;  // continuation bytes still to come
  uint8_t low_ = 0x80, high_ = 0xBF;  // the range the next continuation byte must lie in
  long broken_ = 0;
};

// UTF-8 text as the code page 437 bytes the decoder makes of it.
std::string utf8ToCp437(const std::string& text);

// True when the text is valid UTF-8 with at least one character of two or
// more bytes: a text a UTF-8 editor wrote, not code page 437 (whose line
// and accented characters seldom form valid UTF-8).
bool looksLikeUtf8(const std::string& text);

// The caller's line spoken in UTF-8: what the door sends goes out as UTF-8,
// what arrives is decoded into code page 437 bytes. Everything else (open,
// close, carrier, DTR, the line the transfer programs are handed) is the
// wrapped kit's, untouched.
class Utf8Serial : public SerialKit {
 public:
  explicit Utf8Serial(std::unique_ptr<SerialKit> line) : line_(std::move(line)) {}
  void open(const std::string& device, int32_t speed) override;
  void close() override;
  bool isOpen() const override { return line_->isOpen(); }
  void flushInput() override;
  bool byteAvailable() override;
  uint8_t readByte() override;
  bool carrierLost() override { return line_->carrierLost(); }
  void setDTR(bool on) override { line_->setDTR(on); }
  void send(const std::string& bytes) override { line_->send(hasUpperHalf(bytes) ? cp437ToUtf8(bytes) : bytes); }
  bool waitForInput(int timeoutMs, int keyFd = -1) override;
  std::string device() const override { return line_->device(); }
  void discardUntilQuiet(int quietMs, int mostMs) override;
  void setHoldCheck(HoldCheck check) override { line_->setHoldCheck(std::move(check)); }
  void setKeys(Keys keys) override {
    keys_ = keys;
    line_->setKeys(keys);
  }
  void release() override;
  int heldLine() const override { return line_->heldLine(); }

 private:
  // Decodes what the line holds until a character is ready or nothing waits.
  void decodeWaiting();
  std::unique_ptr<SerialKit> line_;
  Utf8Decoder decoder_;
  int ready_ = -1;  // a decoded byte not yet read, or -1
};

// A console that shows what a UTF-8 caller was sent: the CONSOLE file of a
// door on its own terminal gets exactly the bytes of the line.
class Utf8Console : public Console {
 public:
  explicit Utf8Console(std::unique_ptr<Console> view) : view_(std::move(view)) {}
  void write(const std::string& bytes) override { view_->write(hasUpperHalf(bytes) ? cp437ToUtf8(bytes) : bytes); }
  int readKey() override { return view_->readKey(); }
  void close() override { view_->close(); }
  int keyFd() const override { return view_->keyFd(); }

 private:
  std::unique_ptr<Console> view_;
};

}  // namespace volmar
