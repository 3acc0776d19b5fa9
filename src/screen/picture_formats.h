// Which files are pictures and which formats a copy can be saved in: the
// reader table (extension -> reader) and the save table (the save dialog's
// filter rows, in order). Pure functions; any thread.
#pragma once

#include <string>
#include <string_view>

enum class PictureReader { kPng, kJpeg, kBmp, kGif, kTiff, kPcx, kPsd, kTarga, kNetpbm, kXpm, kXwd, kNone };

// The reader for a lower-cased extension with its dot (".png"), or kNone for
// the extensions only the system's imaging component reads. Extensions that
// are no pictures also give kNone: ask IsPictureFile first.
PictureReader ReaderForExtension(std::string_view extension);

// "*.png;*.jpg;..." over the 27 picture extensions, for the attach dialog.
std::string PictureExtensions();
// True for one of the 27 extensions; the text is trimmed, lower-cased and
// given a leading "." when it has none ("PNG", " .jpg ").
bool IsPictureFile(std::string_view extension);

// The 13 save formats, numbered 1..13 in the order below.
enum class SaveFormat { kPng = 1, kJpeg, kIco, kIcns, kPsd, kGif, kTiff, kBmp, kJxr, kTarga, kPcx, kNetpbm, kXpm };

// The 0-based row of the save table holding `extension` (any case, with its
// dot), or -1.
int SaveFormatIndex(std::string_view extension);
bool IsSaveFormat(std::string_view extension);
// The save dialog's filter text and the 1-based row of the source's format
// (1, PNG, when the source's extension is no save format).
struct SaveFilterChoice {
  std::string filter;
  int index = 1;
};
SaveFilterChoice SaveFilter(std::string_view source_extension);
// The first extension of row `index` (1-based; outside 1..13 counts as 1).
std::string DefaultSaveExt(int index);

// The lower-cased extension of a path with its dot (".png"), or "".
std::string PictureExtensionOf(std::string_view path);
