/*
 * Runs nginx as an ordinary child process: paths need no mapping, starting passes the prefix,
 * configuration and error log on the command line, and stopping kills the child.
 */
#include "base/process.h"
#include "download_server/loopback_nginx.h"

struct LoopbackNginx::Process {
  ChildProcess child;
};

std::string NginxLocalPath(std::string_view unix_path) { return std::string(unix_path); }

Result<std::shared_ptr<LoopbackNginx::Process>> StartNginxProcess(const std::string& prefix, const std::string& config) {
  // "-e" points the error log into the prefix, where Start looks for "[emerg]".
  auto child = ChildProcess::Start({"/usr/sbin/nginx", "-p", prefix, "-c", config, "-e", prefix + "/logs/error.log"});
  if (!child) return MakeError("starting /usr/sbin/nginx (Debian's nginx-light): " + child.error());
  return std::make_shared<LoopbackNginx::Process>(LoopbackNginx::Process{std::move(*child)});
}

void StopNginxProcess(LoopbackNginx::Process& process, const std::string&, const std::string&) {
  // Kill, then a bounded Wait, so nginx is gone before the caller polls the port.
  process.child.Kill();
  process.child.Wait(10'000);
}
