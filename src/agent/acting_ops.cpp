#include "agent/acting_ops.h"

#include "agent/command_file_actions.h"
#include "agent/generate_action.h"
#include "agent/reading_actions.h"
#include "agent/screen_action.h"
#include "agent/window_action.h"
#include "screen/input_primitives.h"

void WireActingOps(TAgentOps& ops, std::shared_ptr<TActingDesk> desk, std::function<WebFetchSettings()> webSettings) {
  ops.ExecuteScreenAction = [desk](TBrainSession& session, const std::string& name, const std::string& target,
                                   const std::string& text, const std::string& value, int x, int y) {
    return ExecuteScreenAction(session, *desk, name, target, text, value, x, y);
  };
  ops.PrepareTarget = [desk](TBrainSession& session, bool activate, bool force) {
    TInputGuards guards;
    PrepareTarget(session, *desk, guards, activate, force);
  };
  ops.PressCombo = [desk](const std::string& keys) {
    PressCombo(*desk, keys);
    return true;
  };
  ops.PasteText = [desk](const std::string& text) { return PasteText(*desk, text); };
  ops.LaunchApp = [desk](const std::string& name) { return desk->LaunchApp(name); };
  ops.ForegroundWindow = [desk] { return desk->Foreground(); };
  ops.IsOwnWindow = [desk](uintptr_t window) { return window != 0 && desk->ProcessOf(window) == desk->OwnProcess(); };
  ops.handlers["window"] = [desk](TBrainSession& session, const TActionFields& action) {
    HandleWindowAction(session, *desk, action);
  };
  ops.handlers["run"] = [desk](TBrainSession& session, const TActionFields& action) {
    HandleRunAction(session, *desk, action, [](const std::string& command, const std::vector<std::string>& env) {
      return RunCommandLine(command, env);
    });
  };
  ops.handlers["write_file"] = HandleWriteFileAction;
  TReadingTools reading;
  reading.fetch = [webSettings](std::string_view input) {
    return FetchWebText(input, webSettings ? webSettings() : WebFetchSettings{});
  };
  reading.clipboard = [desk] { return desk->ClipboardText(); };
  ops.handlers["load"] = [reading](TBrainSession& session, const TActionFields& action) {
    HandleLoadAction(session, action, reading);
  };
  ops.handlers["read_clipboard"] = [reading](TBrainSession& session, const TActionFields&) {
    HandleReadClipboardAction(session, reading);
  };
  ops.handlers["calculate"] = HandleCalculateAction;
  ops.handlers["zoom"] = HandleZoomAction;
  ops.handlers["listen"] = HandleListenAction;
  ops.handlers["generate"] = HandleGenerateAction;
  ops.BackgroundReport = [] {
    const TBackgroundReport report = PollBackgroundJob();
    return report.finished ? report.text : std::string();
  };
}
