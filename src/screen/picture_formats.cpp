#include "screen/picture_formats.h"

#include <array>

#include "base/text.h"

namespace {

struct ReaderRow {
  std::string_view extension;
  PictureReader reader;
};

// Order matters: it is the order of the attach dialog's pattern.
constexpr std::array<ReaderRow, 27> kReaders = {{
    {".png", PictureReader::kPng},       {".jpg", PictureReader::kJpeg},     {".jpeg", PictureReader::kJpeg},
    {".jpe", PictureReader::kJpeg},      {".jfif", PictureReader::kJpeg},    {".bmp", PictureReader::kBmp},
    {".dib", PictureReader::kBmp},       {".gif", PictureReader::kGif},      {".tif", PictureReader::kTiff},
    {".tiff", PictureReader::kTiff},     {".pcx", PictureReader::kPcx},      {".psd", PictureReader::kPsd},
    {".tga", PictureReader::kTarga},     {".targa", PictureReader::kTarga},  {".pnm", PictureReader::kNetpbm},
    {".pbm", PictureReader::kNetpbm},    {".pgm", PictureReader::kNetpbm},   {".ppm", PictureReader::kNetpbm},
    {".xpm", PictureReader::kXpm},       {".xwd", PictureReader::kXwd},      {".webp", PictureReader::kNone},
    {".heic", PictureReader::kNone},     {".heif", PictureReader::kNone},    {".avif", PictureReader::kNone},
    {".jxr", PictureReader::kNone},      {".wdp", PictureReader::kNone},     {".ico", PictureReader::kNone},
}};

struct SaveRow {
  std::string_view name;
  std::string_view extensions;
};

constexpr std::array<SaveRow, 13> kSaveRows = {{
    {"PNG", ".png"},
    {"JPEG", ".jpg;.jpeg;.jpe;.jfif"},
    {"Windows icon", ".ico"},
    {"macOS icon", ".icns"},
    {"Photoshop", ".psd"},
    {"GIF", ".gif"},
    {"TIFF", ".tif;.tiff"},
    {"Bitmap", ".bmp;.dib"},
    {"JPEG XR", ".jxr;.wdp"},
    {"Targa", ".tga;.targa"},
    {"PCX", ".pcx"},
    {"Netpbm", ".pnm;.ppm;.pgm;.pbm"},
    {"X PixMap", ".xpm"},
}};

std::string NormalExtension(std::string_view extension) {
  std::string e = AsciiLower(Trim(extension));
  if (!e.empty() && e[0] != '.') e.insert(e.begin(), '.');
  return e;
}

}  // namespace

PictureReader ReaderForExtension(std::string_view extension) {
  for (const ReaderRow& row : kReaders) {
    if (row.extension == extension) return row.reader;
  }
  return PictureReader::kNone;
}

std::string PictureExtensions() {
  std::string out;
  for (const ReaderRow& row : kReaders) {
    if (!out.empty()) out += ';';
    out += '*';
    out += row.extension;
  }
  return out;
}

bool IsPictureFile(std::string_view extension) {
  const std::string e = NormalExtension(extension);
  for (const ReaderRow& row : kReaders) {
    if (row.extension == e) return true;
  }
  return false;
}

int SaveFormatIndex(std::string_view extension) {
  std::string e = ";";
  e.append(AsciiLower(extension)).append(";");
  for (size_t i = 0; i < kSaveRows.size(); ++i) {
    std::string row = ";";
    row += kSaveRows[i].extensions;
    row += ';';
    if (row.find(e) != std::string::npos) return static_cast<int>(i);
  }
  return -1;
}

bool IsSaveFormat(std::string_view extension) { return SaveFormatIndex(extension) >= 0; }

SaveFilterChoice SaveFilter(std::string_view source_extension) {
  SaveFilterChoice choice;
  for (const SaveRow& row : kSaveRows) {
    if (!choice.filter.empty()) choice.filter += '|';
    choice.filter += row.name;
    choice.filter += "|*";
    for (char c : row.extensions) {
      choice.filter += c;
      if (c == ';') choice.filter += '*';
    }
  }
  const int row = SaveFormatIndex(source_extension);
  choice.index = row >= 0 ? row + 1 : 1;
  return choice;
}

std::string DefaultSaveExt(int index) {
  if (index < 1 || index > static_cast<int>(kSaveRows.size())) index = 1;
  const std::string_view extensions = kSaveRows[static_cast<size_t>(index - 1)].extensions;
  return std::string(extensions.substr(0, extensions.find(';')));
}

std::string PictureExtensionOf(std::string_view path) {
  const size_t slash = path.find_last_of("/\\");
  const size_t dot = path.rfind('.');
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return {};
  return AsciiLower(path.substr(dot));
}
