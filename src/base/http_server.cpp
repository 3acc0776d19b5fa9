// The loopback server's life: the listener, one accepting thread, and one
// thread per connection, all ended and joined by Stop().
#include "base/http_server.h"

#include <list>
#include <mutex>
#include <thread>

#include "base/http_server_connection.h"
#include "base/socket.h"

namespace {

// How often the accepting thread looks at the stop flag when nothing arrives.
constexpr int kAcceptSliceMs = 250;

struct Connection {
  SocketPtr socket;
  std::thread thread;
  std::atomic<bool> finished{false};
};

}  // namespace

struct HttpServer::State {
  HttpServerLimits limits;
  HttpHandler handler;
  SocketPtr listener;
  std::atomic<int> port{0};
  std::thread acceptor;
  std::atomic<bool> stopping{false};
  std::mutex mutex;  // guards connections
  std::list<std::unique_ptr<Connection>> connections;

  void Accept();
  void JoinFinished();
};

void HttpServer::State::JoinFinished() {
  std::lock_guard lock(mutex);
  for (auto it = connections.begin(); it != connections.end();) {
    if ((*it)->finished.load()) {
      (*it)->thread.join();
      it = connections.erase(it);
    } else {
      ++it;
    }
  }
}

void HttpServer::State::Accept() {
  while (!stopping.load()) {
    std::string error;
    SocketPtr socket = listener->Accept(kAcceptSliceMs, &error);
    JoinFinished();
    if (!socket) {
      // A lasting failure (out of descriptors) must not spin the processor.
      if (!error.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(50));
      continue;
    }
    std::lock_guard lock(mutex);
    if (stopping.load()) break;
    // Past the limit the socket closes unanswered: a flood of connections
    // cannot take a thread each.
    if (limits.max_connections != 0 && connections.size() >= limits.max_connections) continue;
    auto connection = std::make_unique<Connection>();
    connection->socket = std::move(socket);
    Connection* raw = connection.get();
    try {
      raw->thread = std::thread([this, raw] {
        ServeHttpConnection(*raw->socket, limits, handler);
        raw->finished.store(true);
      });
    } catch (...) {
      continue;  // no thread to be had: the connection closes unanswered
    }
    connections.push_back(std::move(connection));
  }
}

HttpServer::HttpServer() : state_(std::make_unique<State>()) {}

HttpServer::~HttpServer() { Stop(); }

void HttpServer::SetLimits(const HttpServerLimits& limits) { state_->limits = limits; }

Result<int> HttpServer::Start(int port, HttpHandler handler) {
  if (state_->listener) return MakeError("HTTP server: already serving on port " + std::to_string(Port()));
  Result<SocketPtr> listener = ListenLoopback(port);
  if (!listener) return MakeError("HTTP server: " + listener.error());
  state_->listener = std::move(*listener);
  state_->port = state_->listener->LocalPort();
  state_->handler = std::move(handler);
  state_->stopping = false;
  State* state = state_.get();
  state_->acceptor = std::thread([state] { state->Accept(); });
  return state_->port.load();
}

void HttpServer::Stop() {
  if (!state_->listener) return;
  state_->stopping = true;
  state_->listener->Interrupt();
  state_->acceptor.join();
  std::list<std::unique_ptr<Connection>> connections;
  {
    std::lock_guard lock(state_->mutex);
    connections.swap(state_->connections);
  }
  // Shutting each socket down wakes its thread wherever it waits on the client.
  for (auto& connection : connections) connection->socket->Interrupt();
  for (auto& connection : connections) connection->thread.join();
  state_->listener.reset();
  state_->port = 0;
}

int HttpServer::Port() const { return state_->port.load(); }
