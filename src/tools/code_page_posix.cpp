#include <errno.h>
#include <iconv.h>

#include "base/text.h"
#include "tools/code_page.h"

Result<std::string> CodePageToUtf8(std::string_view bytes, const CodePage& page) {
  const iconv_t converter = iconv_open("UTF-8", page.iconv_name);
  if (converter == reinterpret_cast<iconv_t>(-1)) {
    return MakeError(std::string("iconv cannot convert ").append(page.iconv_name));
  }
  std::string out;
  out.reserve(bytes.size() * 2);
  char buffer[4096];
  char* in = const_cast<char*>(bytes.data());
  size_t in_left = bytes.size();
  while (in_left > 0) {
    char* to = buffer;
    size_t to_left = sizeof buffer;
    const size_t done = iconv(converter, &in, &in_left, &to, &to_left);
    out.append(buffer, static_cast<size_t>(to - buffer));
    if (done != static_cast<size_t>(-1) || errno == E2BIG) continue;
    // A byte that is no character here (EILSEQ), or a character cut off at
    // the end (EINVAL): one replacement character, and on after that byte.
    AppendUtf8(out, 0xFFFD);
    ++in;
    --in_left;
  }
  iconv_close(converter);
  return out;
}

std::optional<CodePage> SystemCodePage() { return std::nullopt; }
