// Debian's nginx serving a folder on 127.0.0.1, for the download tests and the
// download benchmark: a folder of its own (configuration, served files, logs,
// temporary files), a free port, and ready once that port answers. Natively it
// is a child process; under Wine the Linux program is started through Wine's
// support for Unix programs, with its folder under drive Z:. Test thread only.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "base/result.h"

class LoopbackNginx {
 public:
  LoopbackNginx();
  ~LoopbackNginx();  // stops nginx and removes its folder
  LoopbackNginx(const LoopbackNginx&) = delete;
  LoopbackNginx& operator=(const LoopbackNginx&) = delete;

  // Starts nginx and waits for its port to answer.
  Status Start();
  void Stop();

  int port() const { return port_; }
  std::string Url(std::string_view name) const;
  // Where a file served at Url(name) goes (a path this program can write).
  std::string FilePath(std::string_view name) const;
  // One line per request: "GET /model.bin HTTP/1.1 206 range=bytes=1000- if_range=..."
  std::string AccessLog() const;

  struct Process;  // the running nginx, per platform

 private:
  std::string Local(std::string_view unix_path) const;
  std::string Config() const;

  std::string root_;  // nginx's folder as nginx sees it (a Unix path)
  int port_ = 0;
  std::shared_ptr<Process> process_;  // shared: its type is complete only in the platform half
};

// The platform half (loopback_nginx_posix.cpp, loopback_nginx_win.cpp).
// A path nginx sees as `unix_path`, as this program names it.
std::string NginxLocalPath(std::string_view unix_path);
Result<std::shared_ptr<LoopbackNginx::Process>> StartNginxProcess(const std::string& prefix, const std::string& config);
// Ends it; the caller then waits for the port to close.
void StopNginxProcess(LoopbackNginx::Process& process, const std::string& prefix, const std::string& config);
