// Makes every send on a non-blocking socket of the test program take at most a given number of
// bytes and, every other call, report that the socket would block, as a slow link does; off
// unless a test turns it on.
#pragma once

#include <atomic>
#include <cstddef>

extern std::atomic<std::size_t> partialWriteLimit; // 0: sends behave as the system's
extern std::atomic<std::size_t> partialWriteCalls; // sends seen while the limit was on

class ScopedPartialWrites {
public:
  explicit ScopedPartialWrites(std::size_t limit) {
    partialWriteCalls = 0;
    partialWriteLimit = limit;
  }
  ScopedPartialWrites(const ScopedPartialWrites &) = delete;
  ScopedPartialWrites &operator=(const ScopedPartialWrites &) = delete;
  ~ScopedPartialWrites() { partialWriteLimit = 0; }
};
