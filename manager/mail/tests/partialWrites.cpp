// Defined in the test program, this send takes the place of the C library's for all code linked
// into it, the mail library included.
#include "partialWrites.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

std::atomic<std::size_t> partialWriteLimit{0};
std::atomic<std::size_t> partialWriteCalls{0};

extern "C" ssize_t send(int descriptor, const void *data, std::size_t size, int flags) {
  std::size_t limit = partialWriteLimit;
  // Only non-blocking sockets, as the mail library's is: the scripted relay's stay untouched.
  if (limit != 0 && (::fcntl(descriptor, F_GETFL) & O_NONBLOCK) != 0) {
    std::size_t call = partialWriteCalls++;
    if (call % 2 == 1) {
      errno = EAGAIN;
      return -1;
    }
    if (size > limit) {
      size = limit;
    }
  }
  return static_cast<ssize_t>(::syscall(SYS_sendto, descriptor, data, size, flags, nullptr, 0));
}
