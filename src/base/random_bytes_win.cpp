// CNG's system-preferred generator: no algorithm handle to open or share.
#include "base/random_bytes.h"
#include "base/win_include.h"

#include <bcrypt.h>

#include <algorithm>
#include <cstdio>

Result<std::string> RandomBytes(size_t count) {
  std::string bytes(count, '\0');
  size_t done = 0;
  while (done < count) {
    const ULONG chunk = static_cast<ULONG>(std::min<size_t>(count - done, 1u << 30));
    const NTSTATUS status = BCryptGenRandom(nullptr, reinterpret_cast<PUCHAR>(bytes.data() + done), chunk,
                                            BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    if (!BCRYPT_SUCCESS(status)) {
      char code[16];
      snprintf(code, sizeof code, "0x%08lx", static_cast<unsigned long>(status));
      return MakeError("Random bytes: BCryptGenRandom failed (" + std::string(code) + ")");
    }
    done += chunk;
  }
  return bytes;
}
