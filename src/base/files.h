// Files: whole-file reads, atomic replacement of files the program writes, and
// the small file-system helpers the rest of the code needs. Paths are UTF-8;
// the Windows build turns them into UTF-16 (with the long-path prefix where a
// path is too long for the plain form) at each system call.
// Every function may be called from any thread; an object is used by one thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

// The separator this build writes between folder and name ('\' on Windows).
char PathSeparator();
// `folder` + separator + `name`; either part may be empty.
std::string JoinPath(std::string_view folder, std::string_view name);
// Everything before the last separator ('\' or '/' on Windows, '/' natively);
// empty when there is none.
std::string ParentFolder(std::string_view path);

// The whole file. Fails with an error naming the path when it cannot be opened
// or read, or when it is larger than `max_bytes`.
Result<std::string> ReadFileBytes(const std::string& path, uint64_t max_bytes = uint64_t{1} << 30);

// Replaces the file at `path` with `bytes` so that a reader or a crash sees the
// old content or the new, never a mix: a temporary file in the same folder is
// written and flushed to disk (FlushFileBuffers / fsync), then moved over the
// target. On Windows the move is a POSIX-semantics rename through the open
// handle where the system has it, else MoveFileExW (write-through), else
// ReplaceFileW when readers that allow deletion hold the target; a move that
// meets a sharing violation (another program holding the file open briefly) is
// retried for about a second, and a read-only target is refused at once. On
// failure the old file is left as it was and the temporary file is removed.
Status WriteFileAtomic(const std::string& path, std::string_view bytes);

// The streaming form of WriteFileAtomic, for content that arrives in pieces
// (unpacked archive entries). Nothing is visible at `path` until Commit();
// an object destroyed without a successful Commit() removes its temporary file.
class AtomicFile {
 public:
  static Result<AtomicFile> Create(const std::string& path);
  AtomicFile(AtomicFile&& other) noexcept;
  AtomicFile& operator=(AtomicFile&& other) noexcept;
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;
  ~AtomicFile();

  Status Write(std::string_view bytes);
  // Flushes the temporary file to disk and moves it over the target.
  Status Commit();

  const std::string& path() const { return path_; }
  const std::string& temp_path() const { return temp_path_; }

 private:
  AtomicFile() = default;
  void Discard();

  std::string path_;
  std::string temp_path_;
  intptr_t handle_ = -1;  // HANDLE on Windows, file descriptor natively
  bool failed_ = false;   // a write failed: Commit() must not publish a part
};

// Test seam for the atomic write: called at named points, and a failing status
// makes the write fail there, as a full disk or a stuck replace would.
//   "flushed" - the temporary file is complete and on disk, the target untouched;
//   "retry"   - a replace met a sharing violation and is about to be retried.
using AtomicWriteHook = std::function<Status(std::string_view point)>;
void SetAtomicWriteHookForTesting(AtomicWriteHook hook);

// Reads of a file opened once: positioned reads for the zip reader, sequential
// blocks for hashing. Other programs may keep reading, writing or deleting it.
class InputFile {
 public:
  static Result<InputFile> Open(const std::string& path);
  InputFile(InputFile&& other) noexcept;
  InputFile& operator=(InputFile&& other) noexcept;
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;
  ~InputFile();

  uint64_t size() const { return size_; }
  const std::string& path() const { return path_; }

  // Reads up to `count` bytes at `offset`; fewer only at the end of the file.
  Result<size_t> ReadAt(uint64_t offset, char* buffer, size_t count);

 private:
  InputFile() = default;
  void Close();

  std::string path_;
  intptr_t handle_ = -1;
  uint64_t size_ = 0;
};

// Writes a file onwards from its current end, holding it open: downloads that
// resume into a ".part" file. Created when missing; other programs may read it.
class AppendFile {
 public:
  static Result<AppendFile> Open(const std::string& path);
  AppendFile(AppendFile&& other) noexcept;
  AppendFile& operator=(AppendFile&& other) noexcept;
  AppendFile(const AppendFile&) = delete;
  AppendFile& operator=(const AppendFile&) = delete;
  ~AppendFile();

  Status Write(std::string_view bytes);
  // True once a write failed because the disk (or the user's quota) is full.
  bool disk_full() const { return disk_full_; }
  uint64_t size() const { return size_; }  // bytes in the file, written ones included
  const std::string& path() const { return path_; }
  void Close();

 private:
  AppendFile() = default;

  std::string path_;
  intptr_t handle_ = -1;
  uint64_t size_ = 0;
  bool disk_full_ = false;
};

// Appends to a file, creating it when missing (logs). Not atomic.
Status AppendFileBytes(const std::string& path, std::string_view bytes);

bool FileExists(const std::string& path);    // a file, not a folder
bool FolderExists(const std::string& path);  // a folder, not a file
// Creates the folder and every missing folder above it; an existing folder is fine.
Status MakeFolders(const std::string& path);
// Removes a file; a file that is already gone is fine.
Status RemoveFile(const std::string& path);
// Moves a file, replacing an existing target.
Status MoveFileReplacing(const std::string& from, const std::string& to);
Result<uint64_t> FileSize(const std::string& path);

struct FolderEntry {
  std::string name;  // without the folder
  bool is_folder = false;
  uint64_t size = 0;  // files only
};
// The folder's files and folders (without "." and ".."), sorted by name.
Result<std::vector<FolderEntry>> ListFolder(const std::string& path);
