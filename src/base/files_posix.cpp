#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <system_error>
#include <utility>

#include "base/files.h"
#include "base/files_internal.h"

namespace {

std::string ErrnoText(int error) { return std::generic_category().message(error); }

Error LastError(std::string_view operation, std::string_view path) {
  return FileError(operation, path, ErrnoText(errno));
}

std::string TempNameFor(const std::string& path) {
  static std::atomic<unsigned> counter{0};
  return path + "." + std::to_string(getpid()) + "-" + std::to_string(counter.fetch_add(1)) + ".tmp";
}

Status WriteAll(int fd, std::string_view bytes, const std::string& path) {
  while (!bytes.empty()) {
    const ssize_t written = write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return LastError("Writing", path);
    }
    if (written == 0) return FileError("Writing", path, "nothing was written");
    bytes.remove_prefix(static_cast<size_t>(written));
  }
  return {};
}

// Makes a finished rename durable: the new directory entry is on disk too.
void SyncFolderOf(const std::string& path) {
  std::string folder = ParentFolder(path);
  if (folder.empty()) folder = ".";
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

struct OpenedFile {
  int fd;
  uint64_t size;
};

// Opens `path` with `flags` and reads its size; a folder is refused.
Result<OpenedFile> OpenWithSize(const std::string& path, int flags) {
  const int fd = open(path.c_str(), flags | O_CLOEXEC, 0666);
  if (fd < 0) return LastError("Opening", path);
  struct stat info {};
  if (fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
    Error error = S_ISDIR(info.st_mode) ? FileError("Opening", path, "it is a folder") : LastError("Opening", path);
    close(fd);
    return error;
  }
  return OpenedFile{fd, static_cast<uint64_t>(info.st_size)};
}

bool StatIs(const std::string& path, mode_t type) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && (info.st_mode & S_IFMT) == type;
}

}  // namespace

char PathSeparator() { return '/'; }

std::string ParentFolder(std::string_view path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string_view::npos) return {};
  return slash == 0 ? std::string("/") : std::string(path.substr(0, slash));
}

Result<std::string> ReadFileBytes(const std::string& path, uint64_t max_bytes) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return LastError("Reading", path);
  struct stat info {};
  if (fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
    close(fd);
    return FileError("Reading", path, "it is a folder");
  }
  if (static_cast<uint64_t>(info.st_size) > max_bytes) {
    close(fd);
    return FileError("Reading", path, "the file is larger than " + std::to_string(max_bytes) + " bytes");
  }
  std::string bytes;
  bytes.reserve(static_cast<size_t>(info.st_size));
  char buffer[64 * 1024];
  for (;;) {
    const ssize_t got = read(fd, buffer, sizeof(buffer));
    if (got < 0) {
      if (errno == EINTR) continue;
      Error error = LastError("Reading", path);
      close(fd);
      return error;
    }
    if (got == 0) break;
    if (bytes.size() + static_cast<size_t>(got) > max_bytes) {
      close(fd);
      return FileError("Reading", path, "the file is larger than " + std::to_string(max_bytes) + " bytes");
    }
    bytes.append(buffer, static_cast<size_t>(got));
  }
  close(fd);
  return bytes;
}

Result<AtomicFile> AtomicFile::Create(const std::string& path) {
  if (FolderExists(path)) return FileError("Writing", path, "it is a folder");
  AtomicFile file;
  file.path_ = path;
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string temp = TempNameFor(path);
    const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      // The new file keeps the permissions of the one it replaces.
      struct stat info {};
      if (stat(path.c_str(), &info) == 0) fchmod(fd, info.st_mode & 07777);
      file.temp_path_ = temp;
      file.handle_ = fd;
      return file;
    }
    if (errno != EEXIST) return LastError("Creating a temporary file for", path);
  }
  return FileError("Creating a temporary file for", path, "no free temporary name");
}

Status AtomicFile::Write(std::string_view bytes) {
  if (handle_ == -1) return FileError("Writing", path_, "the file is already closed");
  Status written = WriteAll(static_cast<int>(handle_), bytes, temp_path_);
  if (!written) failed_ = true;
  return written;
}

Status AtomicFile::Commit() {
  if (handle_ == -1 || failed_) {
    Discard();
    return FileError("Writing", path_, "an earlier write failed");
  }
  const int fd = static_cast<int>(std::exchange(handle_, -1));
  const bool synced = fsync(fd) == 0;
  const int sync_error = errno;
  const bool closed = close(fd) == 0;
  if (!synced || !closed) {
    Discard();
    return FileError("Flushing", temp_path_, ErrnoText(synced ? errno : sync_error));
  }
  Status status = RunAtomicWriteHook("flushed");
  if (status && rename(temp_path_.c_str(), path_.c_str()) != 0) status = LastError("Replacing", path_);
  if (!status) {
    Discard();
    return status;
  }
  temp_path_.clear();
  SyncFolderOf(path_);
  return {};
}

void AtomicFile::Discard() {
  if (handle_ != -1) close(static_cast<int>(std::exchange(handle_, -1)));
  if (!temp_path_.empty()) {
    unlink(temp_path_.c_str());
    temp_path_.clear();
  }
}

Result<InputFile> InputFile::Open(const std::string& path) {
  auto opened = OpenWithSize(path, O_RDONLY);
  if (!opened) return MakeError(opened.error());
  InputFile file;
  file.path_ = path;
  file.handle_ = opened->fd;
  file.size_ = opened->size;
  return file;
}

Result<size_t> InputFile::ReadAt(uint64_t offset, char* buffer, size_t count) {
  size_t total = 0;
  while (total < count) {
    const ssize_t got = pread(static_cast<int>(handle_), buffer + total, count - total,
                              static_cast<off_t>(offset + total));
    if (got < 0) {
      if (errno == EINTR) continue;
      return LastError("Reading", path_);
    }
    if (got == 0) break;
    total += static_cast<size_t>(got);
  }
  return total;
}

void InputFile::Close() {
  if (handle_ != -1) close(static_cast<int>(std::exchange(handle_, -1)));
}

Result<AppendFile> AppendFile::Open(const std::string& path) {
  auto opened = OpenWithSize(path, O_WRONLY | O_CREAT | O_APPEND);
  if (!opened) return MakeError(opened.error());
  AppendFile file;
  file.path_ = path;
  file.handle_ = opened->fd;
  file.size_ = opened->size;
  return file;
}

Status AppendFile::Write(std::string_view bytes) {
  if (handle_ == -1) return FileError("Writing", path_, "the file is closed");
  while (!bytes.empty()) {
    const ssize_t written = write(static_cast<int>(handle_), bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      disk_full_ = errno == ENOSPC || errno == EDQUOT;
      return LastError("Writing", path_);
    }
    if (written == 0) return FileError("Writing", path_, "nothing was written");
    bytes.remove_prefix(static_cast<size_t>(written));
    size_ += static_cast<uint64_t>(written);
  }
  return {};
}

void AppendFile::Close() {
  if (handle_ != -1) close(static_cast<int>(std::exchange(handle_, -1)));
}

Status AppendFileBytes(const std::string& path, std::string_view bytes) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
  if (fd < 0) return LastError("Appending to", path);
  Status written = WriteAll(fd, bytes, path);
  close(fd);
  return written;
}

bool FileExists(const std::string& path) { return StatIs(path, S_IFREG); }
bool FolderExists(const std::string& path) { return StatIs(path, S_IFDIR); }

Status MakeFolders(const std::string& path) {
  std::string folder = path;
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  if (folder.empty() || FolderExists(folder)) return {};
  const std::string parent = ParentFolder(folder);
  if (!parent.empty() && parent != folder) {
    if (Status made = MakeFolders(parent); !made) return made;
  }
  if (mkdir(folder.c_str(), 0777) == 0) return {};
  if (errno == EEXIST && FolderExists(folder)) return {};  // made by someone else meanwhile
  return LastError("Creating the folder", folder);
}

Status RemoveFile(const std::string& path) {
  if (FolderExists(path)) return FileError("Deleting", path, "it is a folder");
  if (unlink(path.c_str()) == 0 || errno == ENOENT) return {};
  return LastError("Deleting", path);
}

Status MoveFileReplacing(const std::string& from, const std::string& to) {
  if (!FileExists(from)) return FileError("Moving", from, "the file does not exist");
  if (rename(from.c_str(), to.c_str()) != 0) return LastError("Replacing", to);
  SyncFolderOf(to);
  return {};
}

Result<uint64_t> FileSize(const std::string& path) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) return LastError("Reading the size of", path);
  if (S_ISDIR(info.st_mode)) return FileError("Reading the size of", path, "it is a folder");
  return static_cast<uint64_t>(info.st_size);
}

Result<std::vector<FolderEntry>> ListFolder(const std::string& path) {
  DIR* dir = opendir(path.c_str());
  if (dir == nullptr) return LastError("Listing the folder", path);
  std::vector<FolderEntry> entries;
  while (const dirent* item = readdir(dir)) {
    const std::string_view name(item->d_name);
    if (name == "." || name == "..") continue;
    FolderEntry entry;
    entry.name = std::string(name);
    struct stat info {};
    const std::string full = JoinPath(path, name);
    if (stat(full.c_str(), &info) == 0) {
      entry.is_folder = S_ISDIR(info.st_mode);
      if (!entry.is_folder) entry.size = static_cast<uint64_t>(info.st_size);
    }
    entries.push_back(std::move(entry));
  }
  closedir(dir);
  std::sort(entries.begin(), entries.end(), [](const FolderEntry& a, const FolderEntry& b) { return a.name < b.name; });
  return entries;
}
