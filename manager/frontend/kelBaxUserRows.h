// The numbered rows of -s and -S, made without printf: a listing of a large users file spends its
// time here.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "kelBaxStoreRecords.h"

// Writes "%2i. %-20s%-40s%-40s%-2llu\n" rows (number, nickname, name, e-mail address, profile),
// numbered from 1, to output through a buffer of its own; flushed when full and when it goes away.
class kelBaxUserRowPrinter {
public:
  explicit kelBaxUserRowPrinter(std::FILE *output) : output_(output) { buffer_.reserve(bufferSize + rowRoom); }
  kelBaxUserRowPrinter(const kelBaxUserRowPrinter &) = delete;
  kelBaxUserRowPrinter &operator=(const kelBaxUserRowPrinter &) = delete;
  ~kelBaxUserRowPrinter() { flush(); }

  void KelBaxPrintRow(const kelBaxUserLineView &account);
  void flush();
  int rows() const { return number_; }

private:
  static constexpr std::size_t bufferSize = 64 * 1024;
  // Longer than any row the readers let through.
  static constexpr std::size_t rowRoom = 512;

  void appendPadded(std::string_view text, std::size_t width);

  std::FILE *output_;
  std::string buffer_;
  int number_ = 0;
};
