// What the page side asks of the window: native dialogs and boxes, message
// processing during its waits, the shell, the splash, the tray, keeping our
// windows out of screen pictures, and the emoji keys.
#include <vector>

#include "app/main_window.h"
#include "app/main_window_state.h"
#include "app/splash.h"
#include "app/window_texts.h"
#include "base/log.h"
#include "base/usage_record.h"
#include "base/text.h"
#include "base/win_include.h"
#include "screen/app_launch.h"

#include <commdlg.h>

namespace {

HWND H(WindowHandle window) { return reinterpret_cast<HWND>(window); }

constexpr DWORD kPathBuffer = 32768;

// "Caption|*.a;*.b|Caption|*.*" as the dialogs want it: pairs separated by
// NUL characters, ending with two.
std::wstring DialogFilter(const std::string& filter) {
  std::wstring wide = Utf8ToWide(filter);
  for (wchar_t& c : wide) {
    if (c == L'|') c = L'\0';
  }
  wide.push_back(L'\0');
  wide.push_back(L'\0');
  return wide;
}

// The default extension without its dot, as the dialogs take it.
std::wstring DefaultExtension(const std::string& extension) {
  return Utf8ToWide(!extension.empty() && extension[0] == '.' ? extension.substr(1) : extension);
}

std::string BackslashPath(std::string path) {
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
  return path;
}

// Around every nested message loop (dialogs, boxes, the page's waits): a close asked for inside one is carried out once the outer loop has
// control again.
void EnterNestedLoop(TfrmMain::State& s) { ++s.pumpDepth; }

void LeaveNestedLoop(TfrmMain::State& s) {
  --s.pumpDepth;
  if (s.pumpDepth > 0 || !s.closeDeferred) return;
  s.closeDeferred = false;
  s.closePosted = true;
  PostMessageW(H(s.window), WM_CLOSE, 0, 0);
}

}  // namespace

// The open and save dialogs differ only in their flags, the proposed name and
// the call that shows them.
std::string TfrmMain::FileDialog(bool save, const std::string& fileName, const std::string& filter,
                                 const std::string& defaultExt, int* filterIndex) {
  const std::wstring filters = DialogFilter(filter);
  const std::wstring extension = DefaultExtension(defaultExt);
  std::vector<wchar_t> file(kPathBuffer, L'\0');
  const std::wstring proposed = Utf8ToWide(fileName);
  std::copy_n(proposed.begin(), std::min<size_t>(proposed.size(), kPathBuffer - 1), file.begin());
  OPENFILENAMEW dialog{};
  dialog.lStructSize = sizeof(dialog);
  dialog.hwndOwner = H(s_->window);
  dialog.lpstrFilter = filters.c_str();
  dialog.nFilterIndex = filterIndex && *filterIndex > 0 ? static_cast<DWORD>(*filterIndex) : 1;
  dialog.lpstrFile = file.data();
  dialog.nMaxFile = kPathBuffer;
  dialog.lpstrDefExt = extension.empty() ? nullptr : extension.c_str();
  dialog.Flags = OFN_EXPLORER | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY | OFN_NOCHANGEDIR |
                 (save ? OFN_OVERWRITEPROMPT : OFN_FILEMUSTEXIST);
  EnterNestedLoop(*s_);
  const BOOL picked = save ? GetSaveFileNameW(&dialog) : GetOpenFileNameW(&dialog);
  LeaveNestedLoop(*s_);
  if (picked && filterIndex) *filterIndex = static_cast<int>(dialog.nFilterIndex);
  return picked ? WideToUtf8(file.data()) : std::string();
}

std::string TfrmMain::OpenFileDialog(const std::string& filter, const std::string& defaultExt) {
  return FileDialog(false, "", filter, defaultExt, nullptr);
}

std::string TfrmMain::SaveFileDialog(const std::string& fileName, const std::string& filter,
                                     const std::string& defaultExt, int* filterIndex) {
  return FileDialog(true, fileName, filter, defaultExt, filterIndex);
}

bool TfrmMain::YesNoBox(const std::string& title, const std::string& text) {
  const std::wstring wideTitle = Utf8ToWide(title);
  const std::wstring wideText = Utf8ToWide(text);
  EnterNestedLoop(*s_);
  const int answer = MessageBoxW(H(s_->window), wideText.c_str(), wideTitle.c_str(), MB_YESNO | MB_ICONQUESTION);
  LeaveNestedLoop(*s_);
  return answer == IDYES;
}

void TfrmMain::PumpMessages() {
  State& s = *s_;
  EnterNestedLoop(s);
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    if (message.message == WM_QUIT) {
      s.quitSeen = true;
      PostQuitMessage(static_cast<int>(message.wParam));  // for the loop that ends the program
      break;
    }
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  LeaveNestedLoop(s);
}

bool TfrmMain::Terminating() {
  const State& s = *s_;
  return s.quitSeen || s.destroyed || s.closeDeferred || s.closePosted;
}

void TfrmMain::ShellOpen(const std::string& target) { ::ShellOpen(target, ""); }

void TfrmMain::ShowInExplorer(const std::string& path) {
  // The path travels as one quoted argument; a quote inside could end it early
  // (and no Windows file name holds one).
  if (path.empty() || path.find('"') != std::string::npos) return;
  ::ShellOpen("explorer.exe", "/select,\"" + BackslashPath(path) + "\"");
}

void TfrmMain::CloseSplash() {
  State& s = *s_;
  if (!s.setup.splash) return;
  // Returns at once; the splash's own timer holds and fades it.
  s.setup.splash->Close();
}

// The skill editor is not in this build yet: the user is told instead of a
// button that does nothing.
void TfrmMain::ShowSkillEditor(const std::string& heading) {
  (void)heading;
  State& s = *s_;
  if (s.page) s.page->ShowNote(kSkillEditorNotYetNote);
}

void TfrmMain::HideToTray() {
  State& s = *s_;
  ShowWindow(H(s.window), SW_HIDE);
  s.tray.Show();
  UsageEndReason("hidden");
}

void TfrmMain::CloseForGood() {
  State& s = *s_;
  s.quitting = true;
  // Posted: the page is inside its own message handler now.
  s.closePosted = true;
  PostMessageW(H(s.window), WM_CLOSE, 0, 0);
}

void TfrmMain::SetCaptureExcluded(bool excluded) {
  HWND window = H(s_->window);
  // The settings window goes with the main window (the skill editor follows once it exists).
  HWND settings = s_->settingsWindow ? H(s_->settingsWindow->Handle()) : nullptr;
  if (!excluded) {
    SetWindowDisplayAffinity(window, WDA_NONE);
    if (settings) SetWindowDisplayAffinity(settings, WDA_NONE);
    return;
  }
  // Left out of captures entirely (Windows 10 2004 and later), else at least blacked out.
  if (!SetWindowDisplayAffinity(window, WDA_EXCLUDEFROMCAPTURE)) SetWindowDisplayAffinity(window, WDA_MONITOR);
  if (settings && !SetWindowDisplayAffinity(settings, WDA_EXCLUDEFROMCAPTURE)) {
    SetWindowDisplayAffinity(settings, WDA_MONITOR);
  }
}

void TfrmMain::BringForwardAfterTask() {
  State& s = *s_;
  HWND front = GetForegroundWindow();
  // The window this program brought forward last during the task stands for
  // the one that was in front before it (the task starts from it).
  const WindowHandle before = s.session ? static_cast<WindowHandle>(s.session->screen.broughtForward) : kNoWindow;
  if (!front || front == H(s.window) || before == kNoWindow || front == H(before)) BringToFront();
}

void TfrmMain::PressEmojiKeys() {
  INPUT keys[4]{};
  const WORD codes[4] = {VK_LWIN, VK_OEM_PERIOD, VK_OEM_PERIOD, VK_LWIN};
  for (int i = 0; i < 4; ++i) {
    keys[i].type = INPUT_KEYBOARD;
    keys[i].ki.wVk = codes[i];
    keys[i].ki.dwFlags = i >= 2 ? KEYEVENTF_KEYUP : 0;
  }
  SendInput(4, keys, sizeof(INPUT));
}

bool TfrmMain::DownloadRunning() { return s_->models && s_->models->DownloadRunning(); }
bool TfrmMain::BrainIsLocal() { return s_->models && s_->models->BrainIsLocal(); }
bool TfrmMain::LocalBrainMissing() { return !s_->models || s_->models->LocalBrainMissing(); }

void TfrmMain::UsageEvent(const std::string& text) { ::UsageEvent(text); }
