// The page's file messages: opening addresses and files, attaching a file,
// saving a copy of a file and saving a document text.
#include "app/main_page.h"
#include "app/main_page_state.h"
#include "app/page_file_rules.h"
#include "app/save_text.h"
#include "base/files.h"
#include "base/log.h"
#include "base/text.h"
#include "screen/picture_files.h"
#include "screen/picture_formats.h"

namespace {

constexpr const char* kProgramShownNote =
    "For safety, programs and scripts are not started from the chat. The file is shown in its folder instead.";
constexpr const char* kCopyFailedNote = "Could not save a copy there.";
constexpr const char* kSaveFailedNote = "Could not save it there.";

// The dialogs take the default extension without its dot.
std::string WithoutDot(const std::string& extension) {
  return extension.starts_with('.') ? extension.substr(1) : extension;
}

}  // namespace

void TMainPage::OpenUrl(const std::string& address) {
  // Links in the page come from models and web pages: only web and mail
  // addresses go to the system's handler, never a program or a file.
  if (!IsWebAddress(address)) {
    LogWarning("The page asked to open an address that is not a web address: " + address);
    return;
  }
  state_->window.ShellOpen(address);
}

void TMainPage::OpenFile(const std::string& path, bool inFolder) {
  State& s = *state_;
  // A path on another computer is not even looked at: checking it would
  // already hand the user's sign-in to that computer.
  if (path.empty() || IsRemoteOrDevicePath(path) || !FileExists(path)) return;
  const std::string shellPath = BackslashPath(path);
  if (inFolder) {
    s.window.ShowInExplorer(shellPath);
    return;
  }
  if (StartsProgram(path)) {
    s.window.ShowInExplorer(shellPath);
    ShowNote(kProgramShownNote);
    return;
  }
  s.window.ShellOpen(shellPath);
}

void TMainPage::Attach() {
  const std::string path = state_->window.OpenFileDialog("All files|*.*", "");
  if (!path.empty()) AddFile(path);
}

void TMainPage::SaveAs(const std::string& path) {
  State& s = *state_;
  if (path.empty() || IsRemoteOrDevicePath(path) || !FileExists(path)) return;
  const std::string extension = FileExtension(path);
  if (IsPictureFile(extension)) {
    SavePictureAs(path, extension);
    return;
  }
  const std::string target =
      s.window.SaveFileDialog(FileNameOf(path), "Same type|*" + extension + "|All files|*.*", WithoutDot(extension));
  if (target.empty()) return;
  if (Status copied = CopyFileTo(path, target); !copied) {
    LogWarning("A copy of " + path + " could not be saved as " + target + ": " + copied.error());
    ShowNote(kCopyFailedNote);
  }
}

// Pictures are offered in every format the converter writes, the source's own
// selected; a name typed without a known extension gets the selected format's.
void TMainPage::SavePictureAs(const std::string& path, const std::string& extension) {
  State& s = *state_;
  const SaveFilterChoice choice = SaveFilter(AsciiLower(extension));
  int index = choice.index;
  const std::string name = FileNameOf(path);
  const std::string proposed = name.substr(0, name.size() - extension.size());
  std::string target =
      s.window.SaveFileDialog(proposed, choice.filter, WithoutDot(DefaultSaveExt(choice.index)), &index);
  if (target.empty()) return;
  if (!IsSaveFormat(AsciiLower(FileExtension(target)))) target += DefaultSaveExt(index);
  if (const std::string warning = SaveCopyAs(path, target); !warning.empty()) {
    LogWarning("A copy of " + path + " could not be saved as " + target + ": " + warning);
    ShowNote("⚠️ " + warning);
  }
}

void TMainPage::SaveText(const std::string& text) {
  State& s = *state_;
  const std::optional<TSavedText> saved = PrepareSavedText(text);
  if (!saved) return;
  const std::string target = s.window.SaveFileDialog("quavel" + saved->extension,
                                                     "Document|*" + saved->extension + "|All files|*.*",
                                                     WithoutDot(saved->extension));
  if (target.empty()) return;
  if (Status written = WriteFileAtomic(target, saved->text); !written) {
    LogWarning("A document could not be saved as " + target + ": " + written.error());
    ShowNote(kSaveFailedNote);
  }
}
