// Under Wine, CreateProcess starts a Linux program, but the handle it gives
// back can be neither waited for nor ended. nginx is therefore started under
// the host's `timeout`, so a test program that dies cannot leave it behind for
// long, and stopped with its own "-s stop".
#include <algorithm>

#include "base/process.h"
#include "base/text.h"
#include "base/win_include.h"
#include "download_server/loopback_nginx.h"

struct LoopbackNginx::Process {};

namespace {

Status StartUnixProgram(const std::vector<std::string>& arguments) {
  std::wstring line = Utf8ToWide(BuildWindowsCommandLine(arguments));
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr, &startup,
                      &info)) {
    return MakeError("starting " + arguments[0] + " failed (error " + std::to_string(GetLastError()) +
                     "): the nginx tests run under Wine, which starts the host's Linux programs");
  }
  CloseHandle(info.hThread);
  CloseHandle(info.hProcess);
  return {};
}

}  // namespace

std::string NginxLocalPath(std::string_view unix_path) {
  std::string local = "Z:" + std::string(unix_path);
  std::replace(local.begin(), local.end(), '/', '\\');
  return local;
}

Result<std::shared_ptr<LoopbackNginx::Process>> StartNginxProcess(const std::string& prefix, const std::string& config) {
  if (Status started = StartUnixProgram({"Z:\\usr\\bin\\timeout", "1800", "/usr/sbin/nginx", "-p", prefix, "-c", config,
                                         "-e", prefix + "/logs/error.log"});
      !started) {
    return MakeError(started.error());
  }
  return std::make_shared<LoopbackNginx::Process>();
}

void StopNginxProcess(LoopbackNginx::Process&, const std::string& prefix, const std::string& config) {
  (void)StartUnixProgram({"Z:\\usr\\sbin\\nginx", "-p", prefix, "-c", config, "-s", "stop"});
}
