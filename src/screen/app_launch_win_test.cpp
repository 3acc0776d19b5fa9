// Launching under the Wine desktop: Notepad by name, a program by a Start-menu
// shortcut the test makes, and documents opened through the shell.
#include "screen/app_launch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "base/process.h"
#include "base/scratch_folder.h"
#include "base/text.h"
#include "base/win_include.h"
// After windows.h, which they need.
#include <objbase.h>
#include <shlobj.h>

namespace {

// Waits up to `ms` for a top-level window the test predicate accepts.
HWND WaitForWindow(const std::function<bool(HWND)>& wanted, int ms = 60000) {
  for (int waited = 0; waited < ms; waited += 100) {
    struct Search {
      const std::function<bool(HWND)>* wanted;
      HWND found;
    } search{&wanted, nullptr};
    EnumWindows(
        [](HWND window, LPARAM data) -> BOOL {
          auto* s = reinterpret_cast<Search*>(data);
          if (IsWindowVisible(window) && (*s->wanted)(window)) {
            s->found = window;
            return FALSE;
          }
          return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    if (search.found) return search.found;
    Sleep(100);
  }
  return nullptr;
}

std::wstring ClassOf(HWND window) {
  wchar_t name[256] = {};
  GetClassNameW(window, name, 256);
  return name;
}

std::wstring TitleOf(HWND window) {
  wchar_t title[256] = {};
  GetWindowTextW(window, title, 256);
  return title;
}

// Closes the window and waits for its process to end.
void CloseAndWait(HWND window) {
  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);
  HANDLE process = OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, pid);
  PostMessageW(window, WM_CLOSE, 0, 0);
  if (process) {
    if (WaitForSingleObject(process, 10000) != WAIT_OBJECT_0) TerminateProcess(process, 1);
    CloseHandle(process);
  }
}

class ComThread {
 public:
  ComThread() { CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED); }
  ~ComThread() { CoUninitialize(); }
};

std::string ProgramsFolder() {
  PWSTR path = nullptr;
  std::string folder;
  if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_Programs, 0, nullptr, &path)) && path) folder = WideToUtf8(path);
  CoTaskMemFree(path);
  return folder;
}

// Writes a shortcut with IShellLinkW and IPersistFile::Save.
bool MakeShortcut(const std::string& lnkPath, const std::string& target) {
  IShellLinkW* link = nullptr;
  if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                              reinterpret_cast<void**>(&link)))) {
    return false;
  }
  link->SetPath(Utf8ToWide(target).c_str());
  IPersistFile* file = nullptr;
  bool saved = false;
  if (SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)))) {
    saved = SUCCEEDED(file->Save(Utf8ToWide(lnkPath).c_str(), TRUE));
    file->Release();
  }
  link->Release();
  return saved;
}

TEST(AppLaunch, VersionStringsOfAnExecutable) {
  wchar_t windows[MAX_PATH] = {};
  GetWindowsDirectoryW(windows, MAX_PATH);
  const TExeInfo regedit = ExeInfo(WideToUtf8(windows) + "\\regedit.exe");
  EXPECT_TRUE(EqualsIgnoreCase(regedit.OriginalFilename, "regedit.exe")) << regedit.OriginalFilename;
  EXPECT_NE(regedit.FileDescription.find("Registry Editor"), std::string::npos) << regedit.FileDescription;
  EXPECT_FALSE(regedit.ProductName.empty());
  // Our own test program carries no version block; a missing file neither.
  const TExeInfo none = ExeInfo(SiblingProgramPath("input_recorder"));
  EXPECT_TRUE(none.ProductName.empty() && none.FileDescription.empty() && none.OriginalFilename.empty());
  EXPECT_TRUE(ExeInfo("C:\\no\\such.exe").ProductName.empty());
}

TEST(AppLaunch, NotepadStartsByName) {
  ASSERT_TRUE(LaunchApp("notepad"));
  const HWND notepad = WaitForWindow([](HWND w) { return ClassOf(w) == L"Notepad"; });
  ASSERT_NE(notepad, nullptr) << "no Notepad window after LaunchApp";
  CloseAndWait(notepad);
  EXPECT_FALSE(LaunchApp("no such program anywhere 4711"));
  EXPECT_FALSE(LaunchApp("   "));
}

TEST(AppLaunch, StartMenuShortcutResolvesAndStarts) {
  ComThread com;
  const std::string programs = ProgramsFolder();
  ASSERT_FALSE(programs.empty());
  const std::string lnk = JoinWindowsPath(programs, "Quavel Recorder Check.lnk");
  const std::string target = SiblingProgramPath("input_recorder");
  ASSERT_TRUE(MakeShortcut(lnk, target));

  TAppMatch match;
  ASSERT_TRUE(FindInstalledApp("quavel recorder check", match));
  EXPECT_EQ(match.score, 100);
  EXPECT_TRUE(EqualsIgnoreCase(match.path, target)) << match.path;
  EXPECT_TRUE(EqualsIgnoreCase(match.shortcutPath, lnk)) << match.shortcutPath;

  ASSERT_TRUE(LaunchApp("Quavel Recorder Check"));
  const HWND recorder = WaitForWindow([](HWND w) { return ClassOf(w) == L"QuavelInputRecorder"; });
  DeleteFileW(Utf8ToWide(lnk).c_str());
  ASSERT_NE(recorder, nullptr) << "the shortcut's program did not open its window";
  CloseAndWait(recorder);
}

// A file type of the test's own, opened by input_recorder with the document's
// path as its title (registered through HKEY_CLASSES_ROOT, which Wine reads
// classes from; removed afterwards).
class TestFileType {
 public:
  static constexpr const wchar_t* kExtension = L".quaveltest";
  static constexpr const wchar_t* kType = L"Quavel.TestDocument";
  TestFileType() {
    SetValue(kExtension, L"Quavel.TestDocument");
    const std::wstring command = L"\"" + Utf8ToWide(SiblingProgramPath("input_recorder")) + L"\" --title \"%1\"";
    SetValue(std::wstring(kType) + L"\\shell\\open\\command", command);
  }
  ~TestFileType() {
    RegDeleteTreeW(HKEY_CLASSES_ROOT, kExtension);
    RegDeleteTreeW(HKEY_CLASSES_ROOT, kType);
  }

 private:
  static void SetValue(const std::wstring& key, const std::wstring& value) {
    HKEY handle = nullptr;
    if (RegCreateKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &handle, nullptr) ==
        ERROR_SUCCESS) {
      RegSetValueExW(handle, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                     static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
      RegCloseKey(handle);
    }
  }
};

TEST(AppLaunch, ShellOpenReturnsAtOnceAndNeverWaitsForAClick) {
  TestFileType type;
  ScratchFolder folder;
  const std::string document = folder.path() + "\\shell open check.quaveltest";
  std::ofstream(std::filesystem::path(Utf8ToWide(document))) << "opened through the shell\n";
  std::atomic<int> finished{0};
  std::atomic<bool> opened{false};
  ASSERT_TRUE(TShellOpenThread::Start(document, "", [&](bool ok) {
    opened = ok;
    ++finished;
  }));
  // A file type nobody handles: the shell gives up without a dialog.
  std::atomic<bool> unknownOpened{true};
  ASSERT_TRUE(TShellOpenThread::Start(folder.path() + "\\nothing.qzx9", "", [&](bool ok) {
    unknownOpened = ok;
    ++finished;
  }));
  EXPECT_FALSE(TShellOpenThread::Start("   ", ""));
  for (int waited = 0; finished < 2 && waited < 60000; waited += 50) Sleep(50);
  ASSERT_EQ(finished.load(), 2) << "a shell open hung";
  EXPECT_TRUE(opened);
  EXPECT_FALSE(unknownOpened);
  const HWND shown = WaitForWindow([](HWND w) {
    return ClassOf(w) == L"QuavelInputRecorder" && TitleOf(w).find(L"shell open check") != std::wstring::npos;
  });
  ASSERT_NE(shown, nullptr) << "the document's program did not show it";
  CloseAndWait(shown);
}

}  // namespace
