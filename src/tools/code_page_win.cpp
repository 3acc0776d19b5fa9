#include "base/win_include.h"
#include "tools/code_page.h"

#include <limits>

#include "base/text.h"

namespace {

constexpr UINT kGb18030 = 54936;
constexpr UINT kGbk = 936;

}  // namespace

Result<std::string> CodePageToUtf8(std::string_view bytes, const CodePage& page) {
  if (bytes.empty()) return std::string();
  if (bytes.size() > static_cast<size_t>(std::numeric_limits<int>::max())) {
    return MakeError("text too long to convert");
  }
  const int size = static_cast<int>(bytes.size());
  // No flags: several code pages (EUC-JP, GB18030) accept none, and without
  // MB_ERR_INVALID_CHARS a stray byte becomes the code page's default
  // character instead of failing the whole text.
  UINT number = page.number;
  int needed = MultiByteToWideChar(number, 0, bytes.data(), size, nullptr, 0);
  if (needed <= 0 && number == kGb18030) {
    // Wine lacks GB18030; GBK is the part of it nearly every page uses.
    number = kGbk;
    needed = MultiByteToWideChar(number, 0, bytes.data(), size, nullptr, 0);
  }
  if (needed <= 0) {
    return MakeError("Windows cannot convert code page " + std::to_string(page.number) + " (error " +
                     std::to_string(GetLastError()) + ")");
  }
  std::wstring wide(static_cast<size_t>(needed), L'\0');
  MultiByteToWideChar(number, 0, bytes.data(), size, wide.data(), needed);
  return WideToUtf8(wide);
}

std::optional<CodePage> SystemCodePage() {
  const UINT number = GetACP();
  if (number == 1252 || number == CP_UTF8) return std::nullopt;
  return CodePage{number, ""};
}
