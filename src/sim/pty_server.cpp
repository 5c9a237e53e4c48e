#include "sim/pty_server.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif
#include <sys/ioctl.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "board_link.h"
#include "boardshell/chip_contents.h"
#include "boardshell/frame_log.h"
#include "boardshell/language.h"
#include "boardshell/request_recogniser.h"

namespace korvane::sim {

namespace {

int gSignalPipe[2] = {-1, -1};

void onStopSignal(int) {
  const int saved = errno;
  const char c = 1;
  [[maybe_unused]] ssize_t r = write(gSignalPipe[1], &c, 1);
  errno = saved;
}

int64_t nowUs() {
  using namespace std::chrono;
  return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

using boardshell::say;
using boardshell::systemError;

void complain(const std::string& text) { boardshell::tell("korvane-sim", text); }

// Something the board sends at a given moment: bytes on the line, or its own
// disappearance.
struct Action {
  enum class Kind { Send, Hangup } kind = Kind::Send;
  std::vector<uint8_t> bytes;
};

class Server {
 public:
  Server(const Options& options, Board& board) : options_(options), board_(board),
      recogniser_(options.gapMs * 1000, int64_t{BOARD_EXT_WRITE_IDLE_MS} * 1000, !options.threeByteOnly) {
    recogniser_.serveClock(options.extensionVersion >= 2);
  }

  int run();

 private:
  bool openPty();
  void handleInput();
  void handleFrame(const protocol::Frame& frame, int64_t now);
  void handle(const boardshell::Recognised& item, int64_t now);
  // Sends an extension reply's pieces one after the other from start on, each once
  // its bytes have had their time on the line.
  void sendPieces(ExtensionReply& reply, int64_t start);
  // Microseconds a byte takes on the line (ten bit times), 0 without pacing.
  int64_t byteUs() const { return options_.baud > 0 ? 10 * 1000000 / options_.baud : 0; }
  void schedule(int64_t due, Action action) { actions_.emplace(std::make_pair(due, seq_++), std::move(action)); }
  // Carries out the actions that are due; returns false when the board hung up.
  bool fireDue(int64_t now);
  void flushOutput();
  void hangUp();
  void saveDump();

  const Options& options_;
  Board& board_;
  boardshell::RequestRecogniser recogniser_;
  int master_ = -1;
  int slave_ = -1;  // kept open so that the client's close is no hang-up for the master
  boardshell::FrameLog log_;
  std::map<std::pair<int64_t, uint64_t>, Action> actions_;
  uint64_t seq_ = 0;
  int64_t lastReplyDue_ = 0;
  int64_t lineInFree_ = 0;  // when the bytes received so far have had their time on the line
  bool leaving_ = false;  // a hang-up is planned: take no more frames
  std::vector<uint8_t> output_;
};

bool Server::openPty() {
  master_ = posix_openpt(O_RDWR | O_NOCTTY);
  if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) {
    complain(say("impossible d'ouvrir un pseudo-terminal : %1", "cannot open a pseudo-terminal: %1",
                 {systemError(errno)}));
    return false;
  }
  const char* name = ptsname(master_);
  if (!name) {
    complain(say("le pseudo-terminal n'a pas de nom de périphérique", "no slave name for the pseudo-terminal"));
    return false;
  }
  const std::string slavePath = name;
  slave_ = open(slavePath.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (slave_ < 0) {
    complain(say("impossible d'ouvrir %1 : %2", "cannot open %1: %2", {slavePath, systemError(errno)}));
    return false;
  }
  // Raw 8-bit line: no echo, no line editing, no translation of CR/LF or control bytes.
  termios tio{};
  tcgetattr(slave_, &tio);
  cfmakeraw(&tio);
  cfsetispeed(&tio, B9600);
  cfsetospeed(&tio, B9600);
  tcsetattr(slave_, TCSANOW, &tio);
  fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
  fcntl(master_, F_SETFD, FD_CLOEXEC);

  std::printf("PTY %s\n", slavePath.c_str());
  std::fflush(stdout);
  return true;
}

void Server::saveDump() {
  if (const std::string error = boardshell::writeDump(options_.dumpPath, board_.chip().memory()); !error.empty())
    complain(error);
}

void Server::handleFrame(const protocol::Frame& frame, int64_t now) {
  const Exchange x = board_.handle(frame);
  if (x.busViolation)
    complain(say("faute sur le bus : %1, construit pour des octets, envoyé à une puce organisée en mots",
                 "bus violation: %1 built for bytes sent to a part organised as words",
                 {protocol::instructionName(x.decoded.instruction)}));
  if (x.memoryChanged) saveDump();
  log_.write(logLine(x));

  int64_t delayUs = options_.delayMs * 1000;
  if (x.writeCycle) delayUs += options_.writeTimeMs * 1000;
  if (x.readyTimeout) delayUs += int64_t{BOARD_READY_TIMEOUT_MS} * 1000;
  if (options_.baud > 0) delayUs += 40 * 1000000 / options_.baud;
  // One instruction at a time: a frame that comes early waits for the reply before it.
  const int64_t due = std::max(now, lastReplyDue_) + delayUs;
  lastReplyDue_ = due;

  if (x.hangupBeforeReply) {
    schedule(due, {Action::Kind::Hangup, {}});
    leaving_ = true;
    return;
  }
  std::vector<uint8_t> bytes;
  if (x.reply) bytes.push_back(*x.reply);
  bytes.insert(bytes.end(), x.trailing.begin(), x.trailing.end());
  if (!bytes.empty()) schedule(due, {Action::Kind::Send, std::move(bytes)});
  if (x.strayDelayMs) schedule(due + int64_t{*x.strayDelayMs} * 1000, {Action::Kind::Send, {kStrayByte}});
  if (x.hangupAfterReply) {
    schedule(due, {Action::Kind::Hangup, {}});
    leaving_ = true;
  }
}

void Server::sendPieces(ExtensionReply& x, int64_t start) {
  if (x.logLine) log_.write(*x.logLine);
  int64_t at = start;
  for (size_t i = 0; i < x.pieces.size(); ++i) {
    std::vector<uint8_t>& piece = x.pieces[i];
    if (i + 1 == x.pieces.size()) piece.insert(piece.end(), x.trailing.begin(), x.trailing.end());
    at += static_cast<int64_t>(piece.size()) * byteUs();
    schedule(at, {Action::Kind::Send, std::move(piece)});
  }
  lastReplyDue_ = at;
  if (x.strayDelayMs) schedule(at + int64_t{*x.strayDelayMs} * 1000, {Action::Kind::Send, {kStrayByte}});
  if (x.hangup) {
    schedule(at, {Action::Kind::Hangup, {}});
    leaving_ = true;
  }
}

void Server::handle(const boardshell::Recognised& item, int64_t now) {
  using Kind = boardshell::Recognised::Kind;
  if (item.kind == Kind::Frame) {
    handleFrame(item.frame, now);
    return;
  }
  // The bytes of the request or block have their time on the line, one after the
  // other, before the board can act on them.
  const size_t received = item.kind == Kind::Request ? (item.request == protocol::ext::Request::Probe ? 3 : 9)
                          : item.kind == Kind::WriteBlock ? item.block.size()
                                                          : 0;
  lineInFree_ = std::max(now, lineInFree_) + static_cast<int64_t>(received) * byteUs();
  int64_t start = std::max(lineInFree_, lastReplyDue_) + options_.delayMs * 1000;

  ExtensionReply x = item.kind == Kind::Request ? board_.request(item) : board_.writeData(item);
  if (board_.takeChipChanged()) saveDump();
  // Each WRITE the chip took runs its cycle; a chip that never reports ready is waited
  // for as long as the firmware waits.
  start += static_cast<int64_t>(x.programmed) * options_.writeTimeMs * 1000;
  if (x.readyTimeout) start += int64_t{BOARD_READY_TIMEOUT_MS} * 1000;
  sendPieces(x, start);
  if (board_.writeUnderWay()) recogniser_.holdIdle(lastReplyDue_);
  if (x.endsWrite) recogniser_.abortWrite(lastReplyDue_);
}

void Server::handleInput() {
  uint8_t buffer[512];
  for (;;) {
    const ssize_t r = read(master_, buffer, sizeof buffer);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) {
      // EAGAIN: all read. EIO would mean no slave is open, which the kept slave fd
      // rules out; pause briefly rather than spin if it happens anyway.
      if (r < 0 && errno != EAGAIN) usleep(10000);
      return;
    }
    const int64_t now = nowUs();
    recogniser_.feed(buffer, static_cast<size_t>(r), now);
    for (;;) {
      const uint64_t droppedBefore = recogniser_.discarded();
      const std::optional<boardshell::Recognised> item = recogniser_.next();
      if (recogniser_.discarded() != droppedBefore)
        complain(say("trame incomplète abandonnée après un silence sur la ligne",
                     "partial frame dropped after a gap on the line"));
      if (!item) break;
      if (!leaving_) handle(*item, now);
    }
  }
}

void Server::flushOutput() {
  while (!output_.empty()) {
    const ssize_t w = write(master_, output_.data(), output_.size());
    if (w < 0) {
      if (errno == EINTR) continue;
      return;  // EAGAIN: the client is not reading; poll tells when there is room
    }
    output_.erase(output_.begin(), output_.begin() + w);
  }
}

bool Server::fireDue(int64_t now) {
  while (!actions_.empty() && actions_.begin()->first.first <= now) {
    Action action = std::move(actions_.begin()->second);
    actions_.erase(actions_.begin());
    if (action.kind == Action::Kind::Hangup) return false;
    // Everything of one action goes out in a single write, e.g. a reply with its
    // extra bytes.
    output_.insert(output_.end(), action.bytes.begin(), action.bytes.end());
    flushOutput();
  }
  return true;
}

void Server::hangUp() {
  // Closing the master hangs the slave up at once and throws away whatever the client
  // has not read yet. A pulled cable after the reply still delivers the reply, so wait
  // (a bounded while) until the client has taken everything sent so far.
  const int64_t deadline = nowUs() + 2000000;
  while (!output_.empty() && nowUs() < deadline) {
    pollfd p{master_, POLLOUT, 0};
    poll(&p, 1, 10);
    flushOutput();
  }
  usleep(20000);  // the pty hands written bytes to the slave's queue asynchronously
  int queued = 0;
  while (ioctl(slave_, TIOCINQ, &queued) == 0 && queued > 0 && nowUs() < deadline) usleep(5000);
  close(master_);
  close(slave_);
  master_ = slave_ = -1;
}

int Server::run() {
  if (const std::string error = log_.open(options_.logPath); !error.empty()) {
    complain(error);
    return 1;
  }
  if (const std::string error = boardshell::writeDump(options_.dumpPath, board_.chip().memory()); !error.empty()) {
    complain(error);
    return 1;
  }
  if (pipe2(gSignalPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    complain(say("impossible de créer le tube des signaux", "cannot create the signal pipe"));
    return 1;
  }
  struct sigaction sa {};
  sa.sa_handler = onStopSignal;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGINT, &sa, nullptr);
  signal(SIGPIPE, SIG_IGN);

  if (!openPty()) return 1;
#ifdef __linux__
  // A sleeping thread's timer may fire up to its slack (50 µs) late, which at 9600 baud
  // is 1.2 % added to every paced reply: ask for none.
  prctl(PR_SET_TIMERSLACK, 1UL);
#endif

  for (;;) {
    // Wait until the next action is due, to the microsecond: poll()'s whole milliseconds
    // would make a paced reply late by up to 1 ms (5 ms instead of 4.17 at 9600 baud).
    timespec timeout{};
    timespec* until = nullptr;
    std::optional<int64_t> wake;
    if (!actions_.empty()) wake = actions_.begin()->first.first;
    // A streamed write that waits for data in vain is answered at its deadline.
    if (const std::optional<int64_t> d = recogniser_.deadline(); d && !leaving_) wake = wake ? std::min(*wake, *d) : *d;
    if (wake) {
      const int64_t wait = std::clamp<int64_t>(*wake - nowUs(), 0, 60000000);
      timeout.tv_sec = static_cast<time_t>(wait / 1000000);
      timeout.tv_nsec = static_cast<long>(wait % 1000000) * 1000;
      until = &timeout;
    }
    pollfd fds[2] = {{gSignalPipe[0], POLLIN, 0}, {master_, 0, 0}};
    if (!leaving_) fds[1].events |= POLLIN;
    if (!output_.empty()) fds[1].events |= POLLOUT;
    const int n = ppoll(fds, 2, until, nullptr);
    if (n < 0 && errno != EINTR) {
      complain(say("échec de poll : %1", "poll failed: %1", {systemError(errno)}));
      break;
    }
    if (fds[0].revents & POLLIN) break;  // SIGTERM or SIGINT
    if (fds[1].revents & POLLIN) handleInput();
    if (!leaving_)
      if (const std::optional<boardshell::Recognised> idle = recogniser_.expire(nowUs())) handle(*idle, nowUs());
    if (!fireDue(nowUs())) {
      hangUp();
      break;
    }
    if (fds[1].revents & POLLOUT) flushOutput();
  }

  saveDump();
  if (master_ >= 0) close(master_);
  if (slave_ >= 0) close(slave_);
  return 0;
}

}  // namespace

int runPtyServer(const Options& options, Board& board) {
  Server server(options, board);
  return server.run();
}

}  // namespace korvane::sim
