// The anchor of vyCgiFormBench: the same body parsed through cgicc's public interface, with the
// same summary line.
#include <cstdio>

#include <cgicc/Cgicc.h>

int main() {
  cgicc::Cgicc request;
  unsigned long fields = 0;
  unsigned long bytes = 0;
  for (const cgicc::FormEntry &entry : request.getElements()) {
    ++fields;
    bytes += entry.getName().size() + entry.getValue().size();
  }
  std::printf("fields %lu bytes %lu\n", fields, bytes);
  return 0;
}
