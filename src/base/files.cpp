#include "base/files.h"

#include <mutex>
#include <utility>

#include "base/files_internal.h"

namespace {

std::mutex& HookMutex() {
  static std::mutex mutex;
  return mutex;
}

AtomicWriteHook& Hook() {
  static AtomicWriteHook hook;
  return hook;
}

}  // namespace

void SetAtomicWriteHookForTesting(AtomicWriteHook hook) {
  std::lock_guard lock(HookMutex());
  Hook() = std::move(hook);
}

Status RunAtomicWriteHook(std::string_view point) {
  AtomicWriteHook hook;
  {
    std::lock_guard lock(HookMutex());
    hook = Hook();
  }
  return hook ? hook(point) : Status();
}

Error FileError(std::string_view operation, std::string_view path, std::string_view reason) {
  std::string text(operation);
  text += " \"";
  text += path;
  text += "\" failed: ";
  text += reason;
  return MakeError(std::move(text));
}

std::string JoinPath(std::string_view folder, std::string_view name) {
  if (folder.empty()) return std::string(name);
  if (name.empty()) return std::string(folder);
  std::string path(folder);
  const char last = path.back();
  if (last != '/' && last != PathSeparator()) path += PathSeparator();
  path += name;
  return path;
}

Status WriteFileAtomic(const std::string& path, std::string_view bytes) {
  auto file = AtomicFile::Create(path);
  if (!file) return MakeError(file.error());
  if (Status written = file->Write(bytes); !written) return written;
  return file->Commit();
}

AtomicFile::AtomicFile(AtomicFile&& other) noexcept
    : path_(std::move(other.path_)),
      temp_path_(std::exchange(other.temp_path_, {})),
      handle_(std::exchange(other.handle_, -1)),
      failed_(other.failed_) {}

AtomicFile& AtomicFile::operator=(AtomicFile&& other) noexcept {
  if (this != &other) {
    Discard();
    path_ = std::move(other.path_);
    temp_path_ = std::exchange(other.temp_path_, {});
    handle_ = std::exchange(other.handle_, -1);
    failed_ = other.failed_;
  }
  return *this;
}

AtomicFile::~AtomicFile() { Discard(); }

InputFile::InputFile(InputFile&& other) noexcept
    : path_(std::move(other.path_)), handle_(std::exchange(other.handle_, -1)), size_(other.size_) {}

InputFile& InputFile::operator=(InputFile&& other) noexcept {
  if (this != &other) {
    Close();
    path_ = std::move(other.path_);
    handle_ = std::exchange(other.handle_, -1);
    size_ = other.size_;
  }
  return *this;
}

InputFile::~InputFile() { Close(); }

AppendFile::AppendFile(AppendFile&& other) noexcept
    : path_(std::move(other.path_)),
      handle_(std::exchange(other.handle_, -1)),
      size_(other.size_),
      disk_full_(other.disk_full_) {}

AppendFile& AppendFile::operator=(AppendFile&& other) noexcept {
  if (this != &other) {
    Close();
    path_ = std::move(other.path_);
    handle_ = std::exchange(other.handle_, -1);
    size_ = other.size_;
    disk_full_ = other.disk_full_;
  }
  return *this;
}

AppendFile::~AppendFile() { Close(); }
