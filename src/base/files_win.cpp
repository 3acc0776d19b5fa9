#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstring>
#include <vector>

#include "base/files.h"
#include "base/files_internal.h"
#include "base/text.h"
#include "base/win_include.h"
#include "base/win_path.h"

namespace {

HANDLE AsHandle(intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }
intptr_t FromHandle(HANDLE handle) { return reinterpret_cast<intptr_t>(handle); }

Error LastError(std::string_view operation, std::string_view path) {
  return FileError(operation, path, SystemErrorText(GetLastError()));
}

// Errors a program holding the file open for a moment causes (a virus scanner,
// an indexer, an editor reading it): worth another try.
bool IsSharingError(DWORD error) {
  return error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED || error == ERROR_LOCK_VIOLATION ||
         error == ERROR_UNABLE_TO_REMOVE_REPLACED;
}

// Waits between replace attempts: about a second in all.
constexpr DWORD kRetryDelaysMs[] = {20, 40, 60, 80, 100, 120, 140, 160, 180, 200};

// One attempt to rename the open temporary file over `to` with POSIX
// semantics (Windows 10 1709 and later on NTFS): atomic, and it succeeds while
// readers that allow deletion hold the target open. Returns 0 on success.
DWORD RenameOpenFile(HANDLE handle, const std::wstring& to) {
  // The headers declare the Ex class and the Flags member only for newer
  // targets than ours; the layout is the same: Flags shares the first field
  // with ReplaceIfExists.
  constexpr auto kFileRenameInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(22);
  static_assert(offsetof(FILE_RENAME_INFO, RootDirectory) == sizeof(void*));
  std::vector<char> buffer(sizeof(FILE_RENAME_INFO) + to.size() * sizeof(wchar_t));
  auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
  const DWORD flags = FILE_RENAME_FLAG_REPLACE_IF_EXISTS | FILE_RENAME_FLAG_POSIX_SEMANTICS;
  std::memcpy(buffer.data(), &flags, sizeof(flags));
  info->RootDirectory = nullptr;
  info->FileNameLength = static_cast<DWORD>(to.size() * sizeof(wchar_t));
  std::memcpy(info->FileName, to.data(), info->FileNameLength);
  if (SetFileInformationByHandle(handle, kFileRenameInfoEx, info, static_cast<DWORD>(buffer.size()))) return 0;
  return GetLastError();
}

// The full form of a path, as a rename by handle needs it.
std::wstring FullWinPath(const std::string& path) {
  const std::wstring wide = WinPath(path);
  const DWORD needed = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (needed == 0) return wide;
  std::wstring full(needed, L'\0');
  const DWORD length = GetFullPathNameW(wide.c_str(), needed, full.data(), nullptr);
  if (length == 0 || length >= needed) return wide;
  full.resize(length);
  return full;
}

// True when every handle open on `path` allows deletion, so ReplaceFileW can
// move it aside. (Wine's ReplaceFileW leaves a stray file behind when it fails,
// so it is only tried when it can work.)
bool AllHoldersAllowDelete(const std::wstring& path) {
  const HANDLE probe = CreateFileW(path.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                   OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (probe == INVALID_HANDLE_VALUE) return false;
  CloseHandle(probe);
  return true;
}

// One attempt by name: MoveFileExW, and where the target is held open by
// readers that allow deletion (which a plain rename refuses), ReplaceFileW,
// which moves the old file aside for them. Returns 0 on success.
DWORD MoveByName(const std::wstring& from, const std::wstring& to) {
  if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return 0;
  const DWORD error = GetLastError();
  if (!IsSharingError(error) || !AllHoldersAllowDelete(to)) return error;
  if (ReplaceFileW(to.c_str(), from.c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS | REPLACEFILE_IGNORE_ACL_ERRORS,
                   nullptr, nullptr)) {
    return 0;
  }
  const DWORD replace_error = GetLastError();
  // The old file is gone but the new one kept its temporary name: finish the move.
  if (replace_error == ERROR_UNABLE_TO_MOVE_REPLACEMENT &&
      MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return 0;
  }
  return replace_error;
}

// Puts `from` in place of `to`, retrying sharing errors. With an open handle of
// `from` (DELETE access), a POSIX rename through it is tried first; where the
// system or file system lacks it, the handle is closed and the move goes by
// name. `handle` is closed on return either way.
Status MoveWithRetries(const std::string& from, const std::string& to, HANDLE handle) {
  const std::wstring wide_from = WinPath(from);
  const std::wstring full_to = FullWinPath(to);
  DWORD error = 0;
  for (size_t attempt = 0;; ++attempt) {
    if (handle != INVALID_HANDLE_VALUE) {
      error = RenameOpenFile(handle, full_to);
      if (error != 0 && !IsSharingError(error)) {
        CloseHandle(handle);
        handle = INVALID_HANDLE_VALUE;
      }
    }
    if (handle == INVALID_HANDLE_VALUE) error = MoveByName(wide_from, full_to);
    if (error == 0 || !IsSharingError(error) || attempt == std::size(kRetryDelaysMs)) break;
    if (Status hook = RunAtomicWriteHook("retry"); !hook) {
      if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
      return FileError("Replacing", to, hook.error());
    }
    Sleep(kRetryDelaysMs[attempt]);
  }
  if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
  if (error == 0) return {};
  return FileError("Replacing", to, SystemErrorText(error));
}

std::string TempNameFor(const std::string& path) {
  static std::atomic<unsigned> counter{0};
  return path + "." + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(GetTickCount64() % 100000) + "-" +
         std::to_string(counter.fetch_add(1)) + ".tmp";
}

Status WriteAll(HANDLE handle, std::string_view bytes, const std::string& path) {
  while (!bytes.empty()) {
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size(), 1u << 30));
    DWORD written = 0;
    if (!WriteFile(handle, bytes.data(), chunk, &written, nullptr)) return LastError("Writing", path);
    if (written == 0) return FileError("Writing", path, "nothing was written");
    bytes.remove_prefix(written);
  }
  return {};
}

struct OpenedFile {
  HANDLE handle;
  uint64_t size;
};

// Opens `path` through CreateFileW and reads its size.
Result<OpenedFile> OpenWithSize(const std::string& path, DWORD access, DWORD share, DWORD disposition) {
  const HANDLE handle =
      CreateFileW(WinPath(path).c_str(), access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return LastError("Opening", path);
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(handle, &size)) {
    Error error = LastError("Opening", path);
    CloseHandle(handle);
    return error;
  }
  return OpenedFile{handle, static_cast<uint64_t>(size.QuadPart)};
}

// Strips separators at the end, except the one of a root ("C:\", "\").
std::string WithoutTrailingSeparators(std::string_view path) {
  std::string out(path);
  while (out.size() > 1 && (out.back() == '\\' || out.back() == '/') && !(out.size() == 3 && out[1] == ':')) {
    out.pop_back();
  }
  return out;
}

}  // namespace

char PathSeparator() { return '\\'; }

std::string ParentFolder(std::string_view path) {
  const size_t slash = path.find_last_of("\\/");
  return slash == std::string_view::npos ? std::string() : std::string(path.substr(0, slash));
}

Result<std::string> ReadFileBytes(const std::string& path, uint64_t max_bytes) {
  const HANDLE file = CreateFileW(WinPath(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (file == INVALID_HANDLE_VALUE) return LastError("Reading", path);
  std::string bytes;
  LARGE_INTEGER size{};
  if (GetFileSizeEx(file, &size) && static_cast<uint64_t>(size.QuadPart) > max_bytes) {
    CloseHandle(file);
    return FileError("Reading", path, "the file is larger than " + std::to_string(max_bytes) + " bytes");
  }
  bytes.reserve(static_cast<size_t>(size.QuadPart));
  // Read to the end rather than to the size seen at open: the file may grow.
  char buffer[64 * 1024];
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(file, buffer, sizeof(buffer), &got, nullptr)) {
      Error error = LastError("Reading", path);
      CloseHandle(file);
      return error;
    }
    if (got == 0) break;
    if (bytes.size() + got > max_bytes) {
      CloseHandle(file);
      return FileError("Reading", path, "the file is larger than " + std::to_string(max_bytes) + " bytes");
    }
    bytes.append(buffer, got);
  }
  CloseHandle(file);
  return bytes;
}

Result<AtomicFile> AtomicFile::Create(const std::string& path) {
  const DWORD attributes = GetFileAttributesW(WinPath(path).c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return FileError("Writing", path, "it is a folder");
    // Windows refuses to replace a read-only file; say so at once instead of retrying.
    if (attributes & FILE_ATTRIBUTE_READONLY) return FileError("Writing", path, "the file is read-only");
  }
  AtomicFile file;
  file.path_ = path;
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string temp = TempNameFor(path);
    // DELETE access lets Commit() rename the file through this handle.
    const HANDLE handle = CreateFileW(WinPath(temp).c_str(), GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
      file.temp_path_ = temp;
      file.handle_ = FromHandle(handle);
      return file;
    }
    const DWORD error = GetLastError();
    if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) {
      return FileError("Creating a temporary file for", path, SystemErrorText(error));
    }
  }
  return FileError("Creating a temporary file for", path, "no free temporary name");
}

Status AtomicFile::Write(std::string_view bytes) {
  if (handle_ == -1) return FileError("Writing", path_, "the file is already closed");
  Status written = WriteAll(AsHandle(handle_), bytes, temp_path_);
  if (!written) failed_ = true;
  return written;
}

Status AtomicFile::Commit() {
  if (handle_ == -1 || failed_) {
    Discard();
    return FileError("Writing", path_, "an earlier write failed");
  }
  if (!FlushFileBuffers(AsHandle(handle_))) {
    Error error = LastError("Flushing", temp_path_);
    Discard();
    return error;
  }
  Status status = RunAtomicWriteHook("flushed");
  if (status) status = MoveWithRetries(temp_path_, path_, AsHandle(std::exchange(handle_, -1)));
  if (!status) {
    Discard();
    return status;
  }
  temp_path_.clear();
  return {};
}

void AtomicFile::Discard() {
  if (handle_ != -1) CloseHandle(AsHandle(std::exchange(handle_, -1)));
  if (!temp_path_.empty()) {
    DeleteFileW(WinPath(temp_path_).c_str());
    temp_path_.clear();
  }
}

Result<InputFile> InputFile::Open(const std::string& path) {
  auto opened = OpenWithSize(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, OPEN_EXISTING);
  if (!opened) return MakeError(opened.error());
  InputFile file;
  file.path_ = path;
  file.handle_ = FromHandle(opened->handle);
  file.size_ = opened->size;
  return file;
}

Result<size_t> InputFile::ReadAt(uint64_t offset, char* buffer, size_t count) {
  size_t total = 0;
  while (total < count) {
    OVERLAPPED where{};
    const uint64_t at = offset + total;
    where.Offset = static_cast<DWORD>(at);
    where.OffsetHigh = static_cast<DWORD>(at >> 32);
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(count - total, 1u << 30));
    DWORD got = 0;
    if (!ReadFile(AsHandle(handle_), buffer + total, chunk, &got, &where)) {
      if (GetLastError() == ERROR_HANDLE_EOF) break;
      return LastError("Reading", path_);
    }
    if (got == 0) break;
    total += got;
  }
  return total;
}

void InputFile::Close() {
  if (handle_ != -1) CloseHandle(AsHandle(std::exchange(handle_, -1)));
}

Result<AppendFile> AppendFile::Open(const std::string& path) {
  // FILE_APPEND_DATA: every write lands at the end, wherever the file grew to.
  auto opened = OpenWithSize(path, FILE_APPEND_DATA | FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_DELETE, OPEN_ALWAYS);
  if (!opened) return MakeError(opened.error());
  AppendFile file;
  file.path_ = path;
  file.handle_ = FromHandle(opened->handle);
  file.size_ = opened->size;
  return file;
}

Status AppendFile::Write(std::string_view bytes) {
  if (handle_ == -1) return FileError("Writing", path_, "the file is closed");
  while (!bytes.empty()) {
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size(), 1u << 30));
    DWORD written = 0;
    if (!WriteFile(AsHandle(handle_), bytes.data(), chunk, &written, nullptr)) {
      const DWORD error = GetLastError();
      disk_full_ = error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL;
      return FileError("Writing", path_, SystemErrorText(error));
    }
    if (written == 0) return FileError("Writing", path_, "nothing was written");
    bytes.remove_prefix(written);
    size_ += written;
  }
  return {};
}

void AppendFile::Close() {
  if (handle_ != -1) CloseHandle(AsHandle(std::exchange(handle_, -1)));
}

Status AppendFileBytes(const std::string& path, std::string_view bytes) {
  // FILE_APPEND_DATA alone makes every write land at the current end, even
  // with other writers.
  const HANDLE file = CreateFileW(WinPath(path).c_str(), FILE_APPEND_DATA,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return LastError("Appending to", path);
  Status written = WriteAll(file, bytes, path);
  CloseHandle(file);
  return written;
}

bool FileExists(const std::string& path) {
  const DWORD attributes = GetFileAttributesW(WinPath(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool FolderExists(const std::string& path) {
  const DWORD attributes = GetFileAttributesW(WinPath(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

Status MakeFolders(const std::string& path) {
  const std::string folder = WithoutTrailingSeparators(path);
  if (folder.empty() || FolderExists(folder)) return {};
  const std::string parent = ParentFolder(folder);
  if (!parent.empty() && parent != folder) {
    if (Status made = MakeFolders(parent); !made) return made;
  }
  if (CreateDirectoryW(WinPath(folder).c_str(), nullptr)) return {};
  const DWORD error = GetLastError();
  if (error == ERROR_ALREADY_EXISTS && FolderExists(folder)) return {};  // made by someone else meanwhile
  return FileError("Creating the folder", folder, SystemErrorText(error));
}

Status RemoveFile(const std::string& path) {
  if (DeleteFileW(WinPath(path).c_str())) return {};
  const DWORD error = GetLastError();
  if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return {};
  return FileError("Deleting", path, SystemErrorText(error));
}

Status MoveFileReplacing(const std::string& from, const std::string& to) {
  if (!FileExists(from)) return FileError("Moving", from, "the file does not exist");
  return MoveWithRetries(from, to, INVALID_HANDLE_VALUE);
}

Result<uint64_t> FileSize(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExW(WinPath(path).c_str(), GetFileExInfoStandard, &data)) return LastError("Reading the size of", path);
  if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return FileError("Reading the size of", path, "it is a folder");
  return (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

Result<std::vector<FolderEntry>> ListFolder(const std::string& path) {
  WIN32_FIND_DATAW found{};
  const std::string pattern = JoinPath(WithoutTrailingSeparators(path), "*");
  const HANDLE search = FindFirstFileExW(WinPath(pattern).c_str(), FindExInfoBasic, &found, FindExSearchNameMatch,
                                         nullptr, FIND_FIRST_EX_LARGE_FETCH);
  std::vector<FolderEntry> entries;
  if (search == INVALID_HANDLE_VALUE) {
    // An empty root folder has no "." to find; a missing folder is an error.
    if (GetLastError() == ERROR_FILE_NOT_FOUND && FolderExists(path)) return entries;
    return LastError("Listing the folder", path);
  }
  do {
    const std::wstring_view name(found.cFileName);
    if (name == L"." || name == L"..") continue;
    FolderEntry entry;
    entry.name = WideToUtf8(name);
    entry.is_folder = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    if (!entry.is_folder) entry.size = (static_cast<uint64_t>(found.nFileSizeHigh) << 32) | found.nFileSizeLow;
    entries.push_back(std::move(entry));
  } while (FindNextFileW(search, &found));
  const DWORD error = GetLastError();
  FindClose(search);
  if (error != ERROR_NO_MORE_FILES) return FileError("Listing the folder", path, SystemErrorText(error));
  std::sort(entries.begin(), entries.end(), [](const FolderEntry& a, const FolderEntry& b) { return a.name < b.name; });
  return entries;
}
