// getrandom() where the kernel has it; /dev/urandom where it does not (old
// kernels answer ENOSYS).
#include "base/random_bytes.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <cstring>

namespace {

std::string ErrnoText(int error) { return std::strerror(error); }

Result<std::string> FromDevice(size_t count) {
  const int fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return MakeError("Random bytes: cannot open /dev/urandom: " + ErrnoText(errno));
  std::string bytes(count, '\0');
  size_t done = 0;
  while (done < count) {
    const ssize_t n = read(fd, bytes.data() + done, count - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const int error = n < 0 ? errno : EIO;
      close(fd);
      return MakeError("Random bytes: cannot read /dev/urandom: " + ErrnoText(error));
    }
    done += static_cast<size_t>(n);
  }
  close(fd);
  return bytes;
}

}  // namespace

Result<std::string> RandomBytes(size_t count) {
  std::string bytes(count, '\0');
  size_t done = 0;
  while (done < count) {
    const ssize_t n = getrandom(bytes.data() + done, count - done, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == ENOSYS) return FromDevice(count);
    if (n < 0) return MakeError("Random bytes: getrandom failed: " + ErrnoText(errno));
    done += static_cast<size_t>(n);
  }
  return bytes;
}
