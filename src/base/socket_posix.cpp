// BSD sockets for the native build. Every socket is non-blocking and each wait
// goes through poll() in short slices, so an Interrupt() or a cancel is noticed
// even where shutdown() does not wake poll (a socket still connecting).
#include "base/socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kSliceMs = 100;

int Fd(Socket::Handle handle) { return static_cast<int>(handle); }

std::string ErrnoText(int error) { return std::system_category().message(error); }

enum class Wait { kReady, kTimedOut, kStopped, kFailed };

// Waits for `events` on fd; timeout_ms <= 0 waits without limit. `stop` is
// asked between slices.
Wait WaitFor(int fd, short events, int timeout_ms, const std::function<bool()>& stop, int* error) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    if (stop && stop()) return Wait::kStopped;
    int slice = kSliceMs;
    if (timeout_ms > 0) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) return Wait::kTimedOut;
      slice = static_cast<int>(std::min<long long>(left, kSliceMs));
    }
    pollfd p{fd, events, 0};
    const int rc = poll(&p, 1, slice);
    if (rc > 0) return Wait::kReady;  // errors and hang-ups show in the next call
    if (rc < 0 && errno != EINTR) {
      *error = errno;
      return Wait::kFailed;
    }
  }
}

void SetNoDelay(int fd) {
  const int on = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);  // small event writes go out at once
}

struct AddrList {
  addrinfo* list = nullptr;
  ~AddrList() {
    if (list) freeaddrinfo(list);
  }
};

// Name look-ups cannot be timed out or cancelled, so a name (not a literal) is
// resolved on a helper thread that is left behind if it takes too long.
Status Resolve(const std::string& host, int port, int timeout_ms, const SocketCancel& cancel, AddrList& out) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  const std::string service = std::to_string(port);
  in6_addr probe;
  if (inet_pton(AF_INET, host.c_str(), &probe) == 1 || inet_pton(AF_INET6, host.c_str(), &probe) == 1) {
    hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
    const int rc = getaddrinfo(host.c_str(), service.c_str(), &hints, &out.list);
    if (rc != 0) return MakeError("cannot resolve " + host + ": " + gai_strerror(rc));
    return {};
  }
  struct Lookup {
    std::mutex mutex;
    std::condition_variable done_cv;
    bool done = false;
    bool abandoned = false;
    int rc = 0;
    addrinfo* list = nullptr;
  };
  auto lookup = std::make_shared<Lookup>();
  std::thread([lookup, host, service, hints] {
    addrinfo* list = nullptr;
    const int rc = getaddrinfo(host.c_str(), service.c_str(), &hints, &list);
    std::lock_guard lock(lookup->mutex);
    if (lookup->abandoned) {
      if (rc == 0) freeaddrinfo(list);
    } else {
      lookup->rc = rc;
      lookup->list = list;
    }
    lookup->done = true;
    lookup->done_cv.notify_all();
  }).detach();
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  std::unique_lock lock(lookup->mutex);
  while (!lookup->done) {
    if (cancel && cancel()) {
      lookup->abandoned = true;
      return MakeError("connect cancelled");
    }
    if (timeout_ms > 0 && Clock::now() >= deadline) {
      lookup->abandoned = true;
      return MakeError("connect timed out after " + std::to_string(timeout_ms) + " ms (resolving " + host + ")");
    }
    lookup->done_cv.wait_for(lock, std::chrono::milliseconds(kSliceMs));
  }
  if (lookup->rc != 0) return MakeError("cannot resolve " + host + ": " + gai_strerror(lookup->rc));
  out.list = lookup->list;
  return {};
}

}  // namespace

Socket::Socket(Handle handle) : handle_(handle) {}

Socket::~Socket() { close(Fd(handle_)); }

SocketIo Socket::Receive(char* buffer, size_t capacity, int timeout_ms) {
  SocketIo io;
  for (;;) {
    const ssize_t n = recv(Fd(handle_), buffer, capacity, 0);
    if (n > 0) {
      io.bytes = static_cast<size_t>(n);
      return io;
    }
    if (n == 0 || Interrupted()) {
      io.kind = SocketIo::kClosed;
      return io;
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) {
      io.kind = SocketIo::kFailed;
      io.error = ErrnoText(errno);
      return io;
    }
    int error = 0;
    switch (WaitFor(Fd(handle_), POLLIN, timeout_ms, [this] { return Interrupted(); }, &error)) {
      case Wait::kReady: break;
      case Wait::kTimedOut: io.kind = SocketIo::kTimedOut; return io;
      case Wait::kStopped: io.kind = SocketIo::kClosed; return io;
      case Wait::kFailed: io.kind = SocketIo::kFailed; io.error = ErrnoText(error); return io;
    }
  }
}

SocketIo Socket::SendAll(std::string_view data, int timeout_ms) {
  SocketIo io;
  while (io.bytes < data.size()) {
    if (Interrupted()) {
      io.kind = SocketIo::kClosed;
      return io;
    }
    // MSG_NOSIGNAL: a peer that went away is an error value, not SIGPIPE.
    const ssize_t n = send(Fd(handle_), data.data() + io.bytes, data.size() - io.bytes, MSG_NOSIGNAL);
    if (n > 0) {
      io.bytes += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
      io.kind = (errno == EPIPE || errno == ECONNRESET) && Interrupted() ? SocketIo::kClosed : SocketIo::kFailed;
      io.error = ErrnoText(errno);
      return io;
    }
    int error = 0;
    switch (WaitFor(Fd(handle_), POLLOUT, timeout_ms, [this] { return Interrupted(); }, &error)) {
      case Wait::kReady: break;
      case Wait::kTimedOut: io.kind = SocketIo::kTimedOut; return io;
      case Wait::kStopped: io.kind = SocketIo::kClosed; return io;
      case Wait::kFailed: io.kind = SocketIo::kFailed; io.error = ErrnoText(error); return io;
    }
  }
  return io;
}

std::unique_ptr<Socket> Socket::Accept(int timeout_ms, std::string* error) {
  error->clear();
  int wait_error = 0;
  const Wait wait = WaitFor(Fd(handle_), POLLIN, timeout_ms, [this] { return Interrupted(); }, &wait_error);
  if (wait == Wait::kFailed) *error = ErrnoText(wait_error);
  if (wait != Wait::kReady || Interrupted()) return nullptr;
  const int fd = accept4(Fd(handle_), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
  if (fd < 0) {
    // The connection may have gone again before accept(): not the listener's fault.
    if (errno != EAGAIN && errno != EWOULDBLOCK && errno != ECONNABORTED && errno != EINTR) *error = ErrnoText(errno);
    return nullptr;
  }
  SetNoDelay(fd);
  return std::make_unique<Socket>(static_cast<Handle>(fd));
}

void Socket::ShutdownWrite() { shutdown(Fd(handle_), SHUT_WR); }

void Socket::Interrupt() {
  interrupted_.store(true);
  shutdown(Fd(handle_), SHUT_RDWR);
}

int Socket::LocalPort() const {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  if (getsockname(Fd(handle_), reinterpret_cast<sockaddr*>(&address), &length) != 0) return 0;
  if (address.ss_family == AF_INET) return ntohs(reinterpret_cast<sockaddr_in*>(&address)->sin_port);
  if (address.ss_family == AF_INET6) return ntohs(reinterpret_cast<sockaddr_in6*>(&address)->sin6_port);
  return 0;
}

Result<SocketPtr> ConnectTcp(const std::string& host, int port, int timeout_ms, const SocketCancel& cancel) {
  const auto start = Clock::now();
  AddrList addresses;
  if (Status resolved = Resolve(host, port, timeout_ms, cancel, addresses); !resolved) return MakeError(resolved.error());
  const std::string where = host + ":" + std::to_string(port);
  std::string last_error = "no address";
  for (const addrinfo* a = addresses.list; a; a = a->ai_next) {
    const int fd = socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) {
      last_error = ErrnoText(errno);
      continue;
    }
    auto socket = std::make_unique<Socket>(static_cast<Socket::Handle>(fd));
    if (connect(fd, a->ai_addr, a->ai_addrlen) != 0 && errno != EINPROGRESS) {
      last_error = ErrnoText(errno);
      continue;
    }
    int left = 0;
    if (timeout_ms > 0) {
      left = timeout_ms - static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
      if (left <= 0) return MakeError("connect timed out after " + std::to_string(timeout_ms) + " ms");
    }
    int error = 0;
    switch (WaitFor(fd, POLLOUT, left, cancel, &error)) {
      case Wait::kReady: {
        socklen_t length = sizeof error;
        if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) error = errno;
        if (error == 0) {
          SetNoDelay(fd);
          return socket;
        }
        last_error = ErrnoText(error);
        continue;
      }
      case Wait::kTimedOut: return MakeError("connect timed out after " + std::to_string(timeout_ms) + " ms");
      case Wait::kStopped: return MakeError("connect cancelled");
      case Wait::kFailed: last_error = ErrnoText(error); continue;
    }
  }
  return MakeError("cannot connect to " + where + ": " + last_error);
}

Result<SocketPtr> ListenLoopback(int port) {
  const std::string where = "127.0.0.1:" + std::to_string(port);
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return MakeError("cannot listen on " + where + ": " + ErrnoText(errno));
  auto socket = std::make_unique<Socket>(static_cast<Socket::Handle>(fd));
  // SO_REUSEADDR lets a restarted server bind past the connections of its
  // previous run that still wait out TIME_WAIT; on Linux it never lets a second
  // socket listen on the port (that would take SO_REUSEPORT, which we never set),
  // so the port stays ours alone.
  const int on = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd, SOMAXCONN) != 0) {
    return MakeError("cannot listen on " + where + ": " + ErrnoText(errno));
  }
  return socket;
}
