/*
 * Runs nginx as a loopback file server inside a folder of its own. The constructor picks a random
 * folder name. Start creates the www, logs and tmp subfolders, writes a configuration naming a
 * newly chosen port, and launches nginx through the platform functions. It then polls until that
 * port answers or the error log reports an emergency. Stop has the platform end nginx and waits
 * for the port to go quiet, and the destructor then deletes the folder. Paths are kept as nginx
 * sees them (Unix form) and pass through Local before this program opens them.
 */
#include "download_server/loopback_nginx.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <random>
#include <thread>

#include "base/files.h"
#include "base/scratch_folder.h"
#include "base/socket.h"

namespace {

// Generous: only a hang takes this long.
constexpr int kReadyMs = 30'000;

// A connection attempt limited to 500; success only means something is accepting on that port
// right now.
bool PortAnswers(int port) { return ConnectTcp("127.0.0.1", port, 500).ok(); }

// Asking to listen on port 0 lets the system assign an unused port, which is read back; 0 if
// listening fails. Nothing reserves the port after this returns.
int FreePort() {
  Result<SocketPtr> listener = ListenLoopback(0);
  return listener ? (*listener)->LocalPort() : 0;
}

// `done` is checked before the deadline, so it gets one last look even after a long sleep; true as
// soon as it holds, false once the deadline has passed with it still false.
bool WaitUntil(const std::function<bool()>& done, int timeout_ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

}  // namespace

LoopbackNginx::LoopbackNginx() {
  std::random_device random;
  root_ = "/tmp/quavel-nginx-" + std::to_string(random()) + std::to_string(random() % 1000);
}

LoopbackNginx::~LoopbackNginx() {
  Stop();
  std::error_code error;
  // Stop comes first so nginx is no longer writing into the folder; a removal error lands in
  // `error` and is ignored, so the destructor does not throw.
  std::filesystem::remove_all(ScratchFolder::FsPath(Local(root_)), error);
}

std::string LoopbackNginx::Local(std::string_view unix_path) const { return NginxLocalPath(unix_path); }

std::string LoopbackNginx::Url(std::string_view name) const {
  return "http://127.0.0.1:" + std::to_string(port_) + "/" + std::string(name);
}

// Mapped through Local so a test writes the file where nginx's root points, whatever the
// platform's naming.
std::string LoopbackNginx::FilePath(std::string_view name) const { return Local(root_ + "/www/" + std::string(name)); }

// Empty when the log cannot be read, as before the first request.
std::string LoopbackNginx::AccessLog() const { return ReadFileBytes(Local(root_ + "/logs/access.log")).value_or(""); }

// Built from root_ and port_, so port_ must already be chosen; every temp path sits under root_,
// and the log format records the Range, If-Range and User-Agent headers of each request.
std::string LoopbackNginx::Config() const {
  const std::string& r = root_;
  return "daemon off;\n"
         "master_process off;\n"
         "worker_processes 1;\n"
         "pid " + r + "/nginx.pid;\n"
         "error_log " + r + "/logs/error.log;\n"
         "events { worker_connections 64; }\n"
         "http {\n"
         "  log_format ranges '$request $status range=$http_range if_range=$http_if_range ua=$http_user_agent';\n"
         "  access_log " + r + "/logs/access.log ranges;\n"
         "  client_body_temp_path " + r + "/tmp/body;\n"
         "  proxy_temp_path " + r + "/tmp/proxy;\n"
         "  fastcgi_temp_path " + r + "/tmp/fastcgi;\n"
         "  uwsgi_temp_path " + r + "/tmp/uwsgi;\n"
         "  scgi_temp_path " + r + "/tmp/scgi;\n"
         "  default_type application/octet-stream;\n"
         "  sendfile on;\n"
         "  server {\n"
         "    listen 127.0.0.1:" + std::to_string(port_) + ";\n"
         "    root " + r + "/www;\n"
         "  }\n"
         "}\n";
}

Status LoopbackNginx::Start() {
  for (const char* folder : {"/www", "/logs", "/tmp"}) {
    if (Status made = MakeFolders(Local(root_ + folder)); !made) return made;
  }
  const std::string config = root_ + "/nginx.conf";
  std::string why;
  // A port picked free may be taken before nginx binds it: a few tries.
  for (int attempt = 0; attempt < 3; ++attempt) {
    // Each attempt picks a new port and rewrites the configuration with it before nginx reads it.
    port_ = FreePort();
    if (Status written = WriteFileAtomic(Local(config), Config()); !written) return written;
    auto started = StartNginxProcess(root_, config);
    if (!started) return MakeError(started.error());
    process_ = std::move(*started);
    const std::string error_log = Local(root_ + "/logs/error.log");
    bool failed = false;
    // The predicate raises `failed` on an "[emerg]" line so a bad start ends the wait at once
    // instead of after kReadyMs.
    WaitUntil([&] {
      failed = ReadFileBytes(error_log).value_or("").find("[emerg]") != std::string::npos;
      return failed || PortAnswers(port_);
    }, kReadyMs);
    // WaitUntil's result is not kept; the port is asked once more, so a timeout and an emergency
    // both fall through to a retry.
    if (!failed && PortAnswers(port_)) return {};
    // `why` keeps the last attempt's log; removing the log afterwards keeps an old "[emerg]" from
    // failing the next attempt at once.
    why = ReadFileBytes(error_log).value_or("(no error log)");
    Stop();
    (void)RemoveFile(error_log);
  }
  return MakeError("nginx did not start: " + why);
}

// Does nothing when nginx is not running, so a second Stop or the destructor after a failed Start
// is harmless.
void LoopbackNginx::Stop() {
  if (!process_) return;
  StopNginxProcess(*process_, root_, root_ + "/nginx.conf");
  // StopNginxProcess may return before nginx has let go of the port; waiting here lets a following
  // Start or test see it closed.
  WaitUntil([&] { return !PortAnswers(port_); }, kReadyMs);
  process_.reset();
}
