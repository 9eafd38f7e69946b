// The tty backend of the comm layer.
#include "platform/ports/ttyport.h"

#include <fcntl.h>
#include <linux/serial.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/ports/portmap.h"
#include "platform/win/winhandles.h"

namespace win::detail {

MarkDecoder::Result MarkDecoder::Feed(uint8_t in, uint8_t &out) {
  switch (state_) {
    case 1:  // after 0xFF
      if (in == 0x00) {
        state_ = 2;
        return Pending;
      }
      state_ = 0;
      out = in;  // 0xFF 0xFF: the byte 0xFF
      return Byte;
    case 2:  // after 0xFF 0x00
      state_ = 0;
      out = in;
      return Marked;
    default:
      if (in == 0xFF) {
        state_ = 1;
        return Pending;
      }
      out = in;
      return Byte;
  }
}

namespace {

struct Speed {
  uint32_t baud;
  speed_t code;
};
constexpr Speed speeds[] = {
    {50, B50},         {75, B75},         {110, B110},       {134, B134},
    {150, B150},       {200, B200},       {300, B300},       {600, B600},
    {1200, B1200},     {1800, B1800},     {2400, B2400},     {4800, B4800},
    {9600, B9600},     {19200, B19200},   {38400, B38400},   {57600, B57600},
    {115200, B115200}, {230400, B230400}, {460800, B460800}, {500000, B500000},
    {576000, B576000}, {921600, B921600}, {1000000, B1000000}, {1152000, B1152000},
    {1500000, B1500000}, {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000},
    {3500000, B3500000}, {4000000, B4000000},
};

bool SpeedCode(uint32_t baud, speed_t &code) {
  for (const Speed &s : speeds)
    if (s.baud == baud) {
      code = s.code;
      return true;
    }
  return false;
}

uint32_t BaudOf(speed_t code) {
  for (const Speed &s : speeds)
    if (s.code == code) return s.baud;
  return 0;
}

constexpr tcflag_t FrameBits = CSIZE | PARENB | PARODD | CMSPAR | CSTOPB;

LineSettings Decode(const termios &t) {
  LineSettings s;
  s.baudRate = BaudOf(cfgetospeed(&t));
  switch (t.c_cflag & CSIZE) {
    case CS5: s.dataBits = 5; break;
    case CS6: s.dataBits = 6; break;
    case CS7: s.dataBits = 7; break;
    default: s.dataBits = 8; break;
  }
  if (!(t.c_cflag & PARENB)) s.parity = NOPARITY;
  else if (t.c_cflag & CMSPAR) s.parity = (t.c_cflag & PARODD) ? MARKPARITY : SPACEPARITY;
  else s.parity = (t.c_cflag & PARODD) ? ODDPARITY : EVENPARITY;
  s.stopBits = !(t.c_cflag & CSTOPB) ? ONESTOPBIT : s.dataBits == 5 ? ONE5STOPBITS : TWOSTOPBITS;
  return s;
}

void Encode(const LineSettings &s, termios &t) {
  cfmakeraw(&t);
  // Errors marked in the stream, breaks as marks too (no signal, not ignored).
  t.c_iflag &= ~(IGNPAR | IGNBRK | BRKINT | ISTRIP | IXON | IXOFF | IXANY);
  t.c_iflag |= INPCK | PARMRK;
  t.c_cflag &= ~(FrameBits | CRTSCTS);
  t.c_cflag |= CLOCAL | CREAD;
  t.c_cflag |= s.dataBits == 5 ? CS5 : s.dataBits == 6 ? CS6 : s.dataBits == 7 ? CS7 : CS8;
  switch (s.parity) {
    case ODDPARITY: t.c_cflag |= PARENB | PARODD; break;
    case EVENPARITY: t.c_cflag |= PARENB; break;
    case MARKPARITY: t.c_cflag |= PARENB | CMSPAR | PARODD; break;
    case SPACEPARITY: t.c_cflag |= PARENB | CMSPAR; break;
    default: break;
  }
  if (s.stopBits != ONESTOPBIT) t.c_cflag |= CSTOPB;
  // Non-blocking reads (O_NONBLOCK) that answer EAGAIN when empty, so that 0 means
  // the line hung up.
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
}

class TtyPort : public PortBackend {
 public:
  TtyPort(int fd, bool pseudo) : fd_(fd), pseudo_(pseudo) {}
  ~TtyPort() override { Close(); }

  uint32_t Open();

  void Close() override {
    if (fd_ < 0) return;
    if (lowLatencySet_) {
      serial_struct ss{};
      if (ioctl(fd_, TIOCGSERIAL, &ss) == 0) {
        ss.flags &= ~ASYNC_LOW_LATENCY;
        ioctl(fd_, TIOCSSERIAL, &ss);
      }
    }
    ioctl(fd_, TIOCNXCL);
    close(fd_);  // also releases the lock
    fd_ = -1;
  }

  int WaitFd() override { return fd_; }
  Clock::time_point NextDue() override { return Clock::time_point::max(); }
  bool NeedsModemPolling() override { return modemLines_; }
  LineSettings Settings() override { return settings_; }

  uint32_t Configure(const LineSettings &s) override {
    speed_t code;
    if (!SpeedCode(s.baudRate, code)) return ERROR_INVALID_PARAMETER;
    termios t{};
    if (tcgetattr(fd_, &t) != 0) return ErrorFromErrno(errno);
    Encode(s, t);
    cfsetispeed(&t, code);
    cfsetospeed(&t, code);
    // TCSADRAIN: the bytes already written leave with the settings they were written
    // under; only then does the new framing apply. EINVAL is no verdict: the C library
    // compares the settings before and after and answers it when none of the changes
    // took. A pseudo-terminal, which never frames with parity, does that whenever
    // parity is all that changes (the reader's first settings on a tty already at its
    // speed); a driver may refuse a value the same way. The read-back below judges.
    if (tcsetattr(fd_, TCSADRAIN, &t) != 0 && errno != EINVAL) return ErrorFromErrno(errno);
    termios back{};
    if (tcgetattr(fd_, &back) != 0) return ErrorFromErrno(errno);
    bool took = (back.c_cflag & FrameBits) == (t.c_cflag & FrameBits) &&
                cfgetospeed(&back) == code && (back.c_iflag & (INPCK | PARMRK)) == (INPCK | PARMRK);
    if (!took && !pseudo_) {
      // The driver refused part of it (a USB adapter without mark and space parity,
      // say): say so, and report what is in force.
      settings_ = Decode(back);
      return ERROR_NOT_SUPPORTED;
    }
    // A pseudo-terminal has no wire and always frames 8 bits without parity; the
    // settings are kept as asked so that the layers above behave as on a port.
    settings_ = s;
    return 0;
  }

  uint32_t SetRts(bool on) override { return Lines(TIOCM_RTS, on); }
  uint32_t SetDtr(bool on) override { return Lines(TIOCM_DTR, on); }

  uint32_t SetBreak(bool on) override {
    return ioctl(fd_, on ? TIOCSBRK : TIOCCBRK) == 0 ? 0 : ErrorFromErrno(errno);
  }

  uint32_t ModemStatus(uint32_t &status) override {
    int bits = 0;
    if (ioctl(fd_, TIOCMGET, &bits) != 0) return ErrorFromErrno(errno);
    status = ((bits & TIOCM_CTS) ? MS_CTS_ON : 0) | ((bits & TIOCM_DSR) ? MS_DSR_ON : 0) |
             ((bits & TIOCM_RNG) ? MS_RING_ON : 0) | ((bits & TIOCM_CAR) ? MS_RLSD_ON : 0);
    return 0;
  }

  long Receive(uint8_t *data, size_t n, uint32_t &errors, uint32_t &error) override {
    if (pos_ == raw_.size()) {
      raw_.resize(512);
      pos_ = 0;
      ssize_t r;
      do r = read(fd_, raw_.data(), raw_.size());
      while (r < 0 && errno == EINTR);
      if (r <= 0) {
        raw_.clear();
        if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
          errors = CountedErrors(false);
          return 0;
        }
        // 0: hung up; EIO: the device went away (a USB adapter pulled out).
        error = r == 0 || errno == EIO || errno == ENODEV ? ERROR_BAD_COMMAND : ErrorFromErrno(errno);
        return -1;
      }
      raw_.resize(static_cast<size_t>(r));
    }
    size_t count = 0;
    while (count < n && pos_ < raw_.size()) {
      uint8_t byte;
      switch (decoder_.Feed(raw_[pos_++], byte)) {
        case MarkDecoder::Pending:
          break;
        case MarkDecoder::Byte:
          data[count++] = byte;
          break;
        case MarkDecoder::Marked: {
          uint32_t kind = CountedErrors(true);
          bool isBreak = byte == 0 && (kind & CE_BREAK);
          if (!isBreak) kind &= ~CE_BREAK;
          if (!(kind & (CE_RXPARITY | CE_FRAME | CE_BREAK)))
            kind |= settings_.parity != NOPARITY ? CE_RXPARITY : CE_FRAME;
          errors = kind;
          if (!isBreak) data[count++] = byte;
          return static_cast<long>(count);
        }
      }
    }
    return static_cast<long>(count);
  }

  long Send(const uint8_t *data, size_t n, uint32_t &error) override {
    ssize_t r;
    do r = write(fd_, data, n);
    while (r < 0 && errno == EINTR);
    if (r >= 0) return r;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
    error = errno == EIO || errno == ENODEV ? ERROR_BAD_COMMAND : ErrorFromErrno(errno);
    return -1;
  }

  bool OutputEmpty() override {
    int queued = 0;
    return ioctl(fd_, TIOCOUTQ, &queued) != 0 || queued == 0;
  }

  void Purge(bool rx, bool tx) override {
    tcflush(fd_, rx && tx ? TCIOFLUSH : rx ? TCIFLUSH : TCOFLUSH);
    if (rx) {
      raw_.clear();
      pos_ = 0;
      decoder_.Reset();
    }
  }

 private:
  uint32_t Lines(int bit, bool on) {
    return ioctl(fd_, on ? TIOCMBIS : TIOCMBIC, &bit) == 0 ? 0 : ErrorFromErrno(errno);
  }

  // CE_ bits for what the driver's error counters added since the last look; marked:
  // a mark was just read, so the counts of parity, framing and break errors are
  // taken; otherwise only overruns, which leave no mark.
  uint32_t CountedErrors(bool marked) {
    if (!counters_) return 0;
    serial_icounter_struct now{};
    if (ioctl(fd_, TIOCGICOUNT, &now) != 0) {
      counters_ = false;
      return 0;
    }
    uint32_t e = 0;
    if (now.overrun != icount_.overrun || now.buf_overrun != icount_.buf_overrun) e |= CE_OVERRUN;
    icount_.overrun = now.overrun;
    icount_.buf_overrun = now.buf_overrun;
    if (marked) {
      if (now.parity != icount_.parity) e |= CE_RXPARITY;
      if (now.frame != icount_.frame) e |= CE_FRAME;
      if (now.brk != icount_.brk) e |= CE_BREAK;
      icount_ = now;
    }
    return e;
  }

  int fd_;
  const bool pseudo_;
  bool modemLines_ = false;
  bool counters_ = false;
  bool lowLatencySet_ = false;
  serial_icounter_struct icount_{};
  LineSettings settings_;
  std::vector<uint8_t> raw_;
  size_t pos_ = 0;
  MarkDecoder decoder_;
};

uint32_t TtyPort::Open() {
  // Held exclusively, as Windows holds a COM port: the lock keeps out every other
  // opener that asks for it (this process included, root included); TIOCEXCL also
  // those that do not ask.
  if (flock(fd_, LOCK_EX | LOCK_NB) != 0)
    return errno == EWOULDBLOCK ? ERROR_ACCESS_DENIED : ErrorFromErrno(errno);
  if (ioctl(fd_, TIOCEXCL) != 0 && errno != ENOTTY) return ErrorFromErrno(errno);
  termios t{};
  if (tcgetattr(fd_, &t) != 0) return ErrorFromErrno(errno);
  settings_ = Decode(t);
  if (settings_.baudRate == 0) settings_.baudRate = 9600;
  // Raw from the start: no echo, no line editing, nothing translated.
  if (uint32_t r = Configure(settings_); r != 0 && r != ERROR_NOT_SUPPORTED) return r;
  tcflush(fd_, TCIOFLUSH);
  int bits = 0;
  modemLines_ = ioctl(fd_, TIOCMGET, &bits) == 0;
  if (modemLines_) {
    int on = TIOCM_RTS | TIOCM_DTR;
    ioctl(fd_, TIOCMBIS, &on);
  }
  counters_ = ioctl(fd_, TIOCGICOUNT, &icount_) == 0;
  // USB adapters hold received bytes for up to 16 ms unless asked for low latency.
  serial_struct ss{};
  if (ioctl(fd_, TIOCGSERIAL, &ss) == 0 && !(ss.flags & ASYNC_LOW_LATENCY)) {
    ss.flags |= ASYNC_LOW_LATENCY;
    lowLatencySet_ = ioctl(fd_, TIOCSSERIAL, &ss) == 0;
  }
  return 0;
}

bool IsPseudoTerminal(int fd) {
  struct stat st{};
  if (fstat(fd, &st) != 0) return false;
  unsigned m = major(st.st_rdev);
  return m >= 136 && m <= 143;  // Unix 98 pseudo-terminal slaves
}

}  // namespace

std::unique_ptr<PortBackend> OpenTtyPort(int fd, uint32_t &error) {
  auto port = std::make_unique<TtyPort>(fd, IsPseudoTerminal(fd));
  error = port->Open();
  if (error != 0) return nullptr;  // the destructor closes fd
  return port;
}

}  // namespace win::detail
