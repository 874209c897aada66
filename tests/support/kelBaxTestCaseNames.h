// Readable names for parameterised GoogleTest cases whose parameter holds a text.
#pragma once

#include <ostream>
#include <string>

// The case's text, cut at 40 characters, with its control bytes escaped, instead of the bytes of
// the struct (which hold addresses that change from build to build).
inline void KelBaxPrintCaseText(const char *text, std::ostream *out) {
  *out << '"';
  for (const char *c = text; c != nullptr && *c != '\0' && c - text < 40; ++c) {
    if (*c == '\n')
      *out << "\\n";
    else if (*c == '\r')
      *out << "\\r";
    else if (static_cast<unsigned char>(*c) < 0x20 || static_cast<unsigned char>(*c) >= 0x7f)
      *out << '?';
    else
      *out << *c;
  }
  *out << '"';
}

inline void KelBaxPrintCaseText(const std::string &text, std::ostream *out) { KelBaxPrintCaseText(text.c_str(), out); }
