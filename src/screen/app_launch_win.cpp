#include "screen/app_launch.h"

#include <memory>
#include <vector>

#include "base/text.h"
#include "base/win_include.h"
// After windows.h, which they need.
#include <objbase.h>
#include <shellapi.h>
#include <shldisp.h>
#include <shlobj.h>

#include "base/com_scope_win.h"

namespace {

constexpr DWORD kShellOpenStack = 4u << 20;

std::wstring W(const std::string& text) { return Utf8ToWide(text); }

std::string EnvironmentVariable(const wchar_t* name) {
  wchar_t buffer[32768];
  const DWORD n = GetEnvironmentVariableW(name, buffer, static_cast<DWORD>(std::size(buffer)));
  if (n == 0 || n >= std::size(buffer)) return {};
  return WideToUtf8(std::wstring_view(buffer, n));
}

std::string KnownFolder(REFKNOWNFOLDERID id) {
  PWSTR path = nullptr;
  std::string folder;
  if (SUCCEEDED(SHGetKnownFolderPath(id, 0, nullptr, &path)) && path) folder = WideToUtf8(path);
  CoTaskMemFree(path);
  return folder;
}

std::string BstrText(BSTR text) {
  std::string s = text ? WideToUtf8(std::wstring_view(text, SysStringLen(text))) : std::string();
  SysFreeString(text);
  return s;
}

class WindowsAppDisk : public TAppDisk {
 public:
  bool FileExists(const std::string& path) override {
    const DWORD a = GetFileAttributesW(W(path).c_str());
    return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
  }
  bool FolderExists(const std::string& path) override {
    const DWORD a = GetFileAttributesW(W(path).c_str());
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
  }
  void ListFolder(const std::string& folder, std::vector<std::string>& files,
                  std::vector<std::string>& subfolders) override {
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileExW(W(JoinWindowsPath(folder, "*")).c_str(), FindExInfoBasic, &found,
                                     FindExSearchNameMatch, nullptr, 0);
    if (search == INVALID_HANDLE_VALUE) return;
    do {
      const std::wstring name = found.cFileName;
      if (name == L"." || name == L"..") continue;
      // Links to folders could loop; only real folders are entered.
      if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        if (!(found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) subfolders.push_back(WideToUtf8(name));
      } else {
        files.push_back(WideToUtf8(name));
      }
    } while (FindNextFileW(search, &found));
    FindClose(search);
  }
  std::string ResolveShortcut(const std::string& lnkPath) override {
    IShellLinkW* rawLink = nullptr;
    if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                reinterpret_cast<void**>(&rawLink)))) {
      return {};
    }
    ComPtr<IShellLinkW> link(rawLink);
    IPersistFile* rawFile = nullptr;
    if (FAILED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&rawFile)))) return {};
    ComPtr<IPersistFile> file(rawFile);
    if (FAILED(file->Load(W(lnkPath).c_str(), STGM_READ))) return {};
    wchar_t target[MAX_PATH] = {};
    if (FAILED(link->GetPath(target, MAX_PATH, nullptr, 0))) return {};
    return WideToUtf8(target);
  }
  TExeInfo ExeInfo(const std::string& path) override { return ::ExeInfo(path); }
};

TAppFolders Folders() {
  TAppFolders folders;
  folders.windows = EnvironmentVariable(L"SystemRoot");
  if (folders.windows.empty()) folders.windows = EnvironmentVariable(L"WINDIR");
  folders.localAppData = EnvironmentVariable(L"LOCALAPPDATA");
  folders.programFiles = EnvironmentVariable(L"ProgramFiles");
  folders.programFilesX86 = EnvironmentVariable(L"ProgramFiles(x86)");
  return folders;
}

// The folders of PATH that exist, read once.
const std::vector<std::string>& PathFolders() {
  static const std::vector<std::string> folders = [] {
    std::vector<std::string> list;
    WindowsAppDisk disk;
    const std::string path = EnvironmentVariable(L"PATH");
    size_t from = 0;
    while (from <= path.size()) {
      size_t semicolon = path.find(';', from);
      if (semicolon == std::string::npos) semicolon = path.size();
      std::string folder = Trim(path.substr(from, semicolon - from));
      if (folder.size() >= 2 && folder.front() == '"' && folder.back() == '"') {
        folder = folder.substr(1, folder.size() - 2);
      }
      if (!folder.empty() && disk.FolderExists(folder)) list.push_back(folder);
      from = semicolon + 1;
    }
    return list;
  }();
  return folders;
}

// ShellExecuteEx without any dialog of its own: a missing association or a
// failed start comes back as false instead of waiting for a click.
bool ShellRun(const std::string& file, const std::string& parameters, const std::string& folder, const wchar_t* verb) {
  const std::wstring wFile = W(file);
  const std::wstring wParameters = W(parameters);
  const std::wstring wFolder = W(folder);
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof(info);
  info.fMask = SEE_MASK_FLAG_NO_UI | SEE_MASK_NOASYNC;
  info.lpVerb = verb;
  info.lpFile = wFile.c_str();
  info.lpParameters = wParameters.empty() ? nullptr : wParameters.c_str();
  info.lpDirectory = wFolder.empty() ? nullptr : wFolder.c_str();
  info.nShow = SW_SHOWNORMAL;
  const BOOL ok = ShellExecuteExW(&info);
  return ok && reinterpret_cast<INT_PTR>(info.hInstApp) > 32;
}

struct ShellOpenJob {
  std::wstring target;
  std::wstring parameters;
  std::function<void(bool)> done;
};

DWORD WINAPI ShellOpenMain(LPVOID parameter) {
  std::unique_ptr<ShellOpenJob> job(static_cast<ShellOpenJob*>(parameter));
  bool opened = false;
  {
    ComScope com;
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof(info);
    info.fMask = SEE_MASK_FLAG_NO_UI | SEE_MASK_NOASYNC;
    info.lpFile = job->target.c_str();
    info.lpParameters = job->parameters.empty() ? nullptr : job->parameters.c_str();
    info.nShow = SW_SHOWNORMAL;
    opened = ShellExecuteExW(&info) && reinterpret_cast<INT_PTR>(info.hInstApp) > 32;
  }
  if (job->done) job->done(opened);
  return 0;
}

}  // namespace

TExeInfo ExeInfo(const std::string& path) {
  TExeInfo info;
  const std::wstring wPath = W(path);
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeW(wPath.c_str(), &ignored);
  if (size == 0) return info;
  std::vector<uint8_t> block(size);
  if (!GetFileVersionInfoW(wPath.c_str(), 0, size, block.data())) return info;
  std::wstring language = L"040904B0";
  void* translation = nullptr;
  UINT length = 0;
  if (VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation", &translation, &length) && length >= 4) {
    const auto* words = static_cast<const WORD*>(translation);
    wchar_t text[16];
    swprintf(text, std::size(text), L"%04X%04X", words[0], words[1]);
    language = text;
  }
  const auto value = [&](const wchar_t* name) {
    const std::wstring key = L"\\StringFileInfo\\" + language + L"\\" + name;
    void* data = nullptr;
    UINT chars = 0;
    if (!VerQueryValueW(block.data(), key.c_str(), &data, &chars) || !data || chars == 0) return std::string();
    const auto* text = static_cast<const wchar_t*>(data);
    std::wstring_view view(text, chars);
    if (const size_t nul = view.find(L'\0'); nul != std::wstring_view::npos) view = view.substr(0, nul);
    return Trim(WideToUtf8(view));
  };
  info.ProductName = value(L"ProductName");
  info.FileDescription = value(L"FileDescription");
  info.OriginalFilename = value(L"OriginalFilename");
  return info;
}

int ScoreCandidate(const std::string& query, const std::string& displayName, const std::string& executable,
                   bool isShortcut) {
  WindowsAppDisk disk;
  return ScoreCandidateOn(disk, query, displayName, executable, isShortcut);
}

bool FindKnownApp(const std::string& name, TAppMatch& match) {
  WindowsAppDisk disk;
  return FindKnownAppIn(
      name, Folders(), disk,
      [](std::string_view query, TAppMatch& store) { return FindInAppsFolder(std::string(query), store); }, match);
}

bool FindInAppsFolder(const std::string& name, TAppMatch& match) {
  if (Trim(name).empty()) return false;
  ComScope com;
  IShellDispatch* rawShell = nullptr;
  if (FAILED(CoCreateInstance(CLSID_Shell, nullptr, CLSCTX_INPROC_SERVER, IID_IShellDispatch,
                              reinterpret_cast<void**>(&rawShell))) ||
      !rawShell) {
    return false;
  }
  ComPtr<IShellDispatch> shell(rawShell);
  VARIANT where;
  VariantInit(&where);
  where.vt = VT_BSTR;
  where.bstrVal = SysAllocString(L"shell:AppsFolder");
  Folder* rawFolder = nullptr;
  const HRESULT opened = shell->NameSpace(where, &rawFolder);
  VariantClear(&where);
  if (FAILED(opened) || !rawFolder) return false;
  ComPtr<Folder> folder(rawFolder);
  FolderItems* rawItems = nullptr;
  if (FAILED(folder->Items(&rawItems)) || !rawItems) return false;
  ComPtr<FolderItems> items(rawItems);
  long count = 0;
  if (FAILED(items->get_Count(&count))) return false;
  std::vector<TAppsFolderItem> list;
  for (long i = 0; i < count; ++i) {
    VARIANT index;
    VariantInit(&index);
    index.vt = VT_I4;
    index.lVal = i;
    FolderItem* rawItem = nullptr;
    if (FAILED(items->Item(index, &rawItem)) || !rawItem) continue;
    ComPtr<FolderItem> item(rawItem);
    BSTR itemName = nullptr;
    BSTR itemPath = nullptr;
    item->get_Name(&itemName);
    item->get_Path(&itemPath);
    list.push_back({BstrText(itemName), BstrText(itemPath)});
  }
  return MatchAppsFolder(name, list, match);
}

bool FindInstalledApp(const std::string& name, TAppMatch& match) {
  if (Trim(name).empty()) return false;
  if (FindInAppsFolder(name, match)) return true;
  ComScope com;  // shortcut resolution
  const TAppFolders folders = Folders();
  std::vector<std::string> roots = PathFolders();
  for (const std::string& folder :
       {KnownFolder(FOLDERID_Programs), KnownFolder(FOLDERID_CommonPrograms), KnownFolder(FOLDERID_Desktop),
        KnownFolder(FOLDERID_PublicDesktop),
        folders.localAppData.empty() ? std::string() : JoinWindowsPath(folders.localAppData, "Programs"),
        folders.programFiles, folders.programFilesX86}) {
    if (!folder.empty()) roots.push_back(folder);
  }
  WindowsAppDisk disk;
  return SearchInstalledApp(name, roots, disk, match);
}

bool LaunchStoreApp(const std::string& appId) {
  if (Trim(appId).empty()) return false;
  return ShellRun("explorer.exe", "shell:AppsFolder\\" + appId, "", L"open");
}

bool LaunchApp(const std::string& rawName) {
  const std::string name = Trim(rawName);
  if (name.empty()) return false;
  const TAppFolders folders = Folders();
  WindowsAppDisk disk;
  if (EndsWithIgnoreCase(name, ".exe") && name.find('\\') == std::string::npos) {
    std::vector<std::string> places;
    if (!folders.localAppData.empty()) places.push_back(folders.localAppData + "\\Microsoft\\WindowsApps\\" + name);
    if (!folders.windows.empty()) {
      places.push_back(folders.windows + "\\System32\\" + name);
      places.push_back(folders.windows + "\\" + name);
    }
    for (const std::string& place : places) {
      if (disk.FileExists(place) && ShellRun(place, "", "", L"open")) return true;
    }
    if (ShellRun(name, "", "", L"open")) return true;
  }
  const auto startStore = [](const std::string& path) {
    constexpr std::string_view kPrefix = "shell:AppsFolder\\";
    return LaunchStoreApp(path.substr(kPrefix.size()));
  };
  TAppMatch match;
  if (FindKnownApp(name, match)) {
    if (StartsWithIgnoreCase(match.path, "shell:AppsFolder\\")) {
      if (startStore(match.path)) return true;
    } else {
      const bool uri = StartsWithIgnoreCase(match.path, "ms-");
      if (ShellRun(match.path, "", uri ? std::string() : FolderOfPath(match.path), L"open")) return true;
    }
  }
  if (FindInAppsFolder(name, match) && startStore(match.path)) return true;
  if (FindInstalledApp(name, match)) {
    if (StartsWithIgnoreCase(match.path, "shell:AppsFolder\\")) return startStore(match.path);
    return ShellRun(match.path, "", FolderOfPath(match.path), L"open");
  }
  return false;
}

void ShellOpen(const std::string& target, const std::string& parameters) {
  TShellOpenThread::Start(target, parameters);
}

bool TShellOpenThread::Start(const std::string& target, const std::string& parameters, std::function<void(bool)> done) {
  const std::string trimmed = Trim(target);
  if (trimmed.empty()) return false;
  auto job = std::make_unique<ShellOpenJob>(ShellOpenJob{W(trimmed), W(parameters), std::move(done)});
  HANDLE thread =
      CreateThread(nullptr, kShellOpenStack, ShellOpenMain, job.get(), STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  if (!thread) return false;
  job.release();  // the thread owns it now
  CloseHandle(thread);
  return true;
}
