#include "kelBaxDataFileLines.h"

std::vector<std::string_view> KelBaxSplitLines(std::string_view content) {
  std::vector<std::string_view> lines;
  while (!content.empty()) {
    const std::size_t end = content.find('\n');
    const std::size_t length = end == std::string_view::npos ? content.size() : end + 1;
    lines.push_back(content.substr(0, length));
    content.remove_prefix(length);
  }
  return lines;
}

std::string_view KelBaxRemoveNewline(std::string_view field) {
  if (!field.empty() && field.back() == '\n')
    field.remove_suffix(1);
  return field;
}
