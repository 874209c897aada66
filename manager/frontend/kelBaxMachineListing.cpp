#include "kelBaxMachineListing.h"

#include <utility>

namespace {

constexpr const char *accountFields[] = {"id", "nickname", "profile", "name", "email"};

} // namespace

kelBaxErrorType KelBaxParseListingFormat(const std::string &value, kelBaxListingFormatType *format) {
  if (value.empty())
    *format = kelBaxTableListing;
  else if (value == "tsv")
    *format = kelBaxTsvListing;
  else if (value == "json")
    *format = kelBaxJsonListing;
  else
    return kelBaxInvalidArgument;
  return kelBaxOk;
}

void KelBaxAppendJsonString(std::string &out, std::string_view text) {
  static constexpr char digits[] = "0123456789abcdef";
  for (const char character : text) {
    const auto byte = static_cast<unsigned char>(character);
    if (character == '"' || character == '\\') {
      out.push_back('\\');
      out.push_back(character);
    } else if (byte < 0x20 || byte >= 0x7f) {
      // Control characters must be escaped; anything past ASCII is written as the code point of its
      // byte, so that the output is ASCII and always valid.
      out += "\\u00";
      out.push_back(digits[byte >> 4]);
      out.push_back(digits[byte & 0xfU]);
    } else {
      out.push_back(character);
    }
  }
}

kelBaxMachineListing::kelBaxMachineListing(std::FILE *output, kelBaxListingFormatType format,
                                           std::vector<const char *> extraFields, bool withPasswords)
    : output_(output), format_(format), extraFields_(std::move(extraFields)), withPasswords_(withPasswords) {
  buffer_.reserve(bufferSize + 1024);
}

void kelBaxMachineListing::begin() {
  if (begun_)
    return;
  begun_ = true;
  if (format_ == kelBaxJsonListing) {
    buffer_ += "[";
    return;
  }
  bool first = true;
  for (const char *field : accountFields) {
    if (!first)
      buffer_.push_back('\t');
    buffer_ += field;
    first = false;
  }
  for (const char *field : extraFields_) {
    buffer_.push_back('\t');
    buffer_ += field;
  }
  if (withPasswords_)
    buffer_ += "\tpassword";
  buffer_.push_back('\n');
}

void kelBaxMachineListing::record(std::uint64_t id, std::string_view nickname, std::uint64_t profile,
                                  std::string_view name, std::string_view email,
                                  const std::vector<std::uint64_t> &extra, std::string_view password) {
  begin();
  if (format_ == kelBaxJsonListing) {
    buffer_ += first_ ? "\n" : ",\n";
    buffer_ += "{\"id\":" + std::to_string(id) + ",\"nickname\":\"";
    KelBaxAppendJsonString(buffer_, nickname);
    buffer_ += "\",\"profile\":" + std::to_string(profile) + ",\"name\":\"";
    KelBaxAppendJsonString(buffer_, name);
    buffer_ += "\",\"email\":\"";
    KelBaxAppendJsonString(buffer_, email);
    buffer_ += "\"";
    for (std::size_t index = 0; index < extraFields_.size() && index < extra.size(); ++index) {
      buffer_ += ",\"";
      buffer_ += extraFields_[index];
      buffer_ += "\":" + std::to_string(extra[index]);
    }
    if (withPasswords_) {
      buffer_ += ",\"password\":\"";
      KelBaxAppendJsonString(buffer_, password);
      buffer_ += "\"";
    }
    buffer_ += "}";
  } else {
    buffer_ += std::to_string(id);
    buffer_.push_back('\t');
    buffer_ += nickname;
    buffer_.push_back('\t');
    buffer_ += std::to_string(profile);
    buffer_.push_back('\t');
    buffer_ += name;
    buffer_.push_back('\t');
    buffer_ += email;
    for (std::size_t index = 0; index < extraFields_.size() && index < extra.size(); ++index)
      buffer_ += "\t" + std::to_string(extra[index]);
    if (withPasswords_) {
      buffer_.push_back('\t');
      buffer_ += password;
    }
    buffer_.push_back('\n');
  }
  first_ = false;
  if (buffer_.size() >= bufferSize)
    flush();
}

void kelBaxMachineListing::finish() {
  begin();
  if (format_ == kelBaxJsonListing)
    buffer_ += first_ ? "]\n" : "\n]\n";
  flush();
}

bool kelBaxMachineListing::flushed() {
  flush();
  return std::fflush(output_) == 0 && std::ferror(output_) == 0;
}

void kelBaxMachineListing::flush() {
  if (!buffer_.empty())
    std::fwrite(buffer_.data(), 1, buffer_.size(), output_);
  buffer_.clear();
}
