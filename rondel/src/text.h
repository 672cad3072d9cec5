// Small text helpers of the client.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ferrox/heapstr.h"

namespace fx::rondel {

inline bool IsDigit(char c) { return c >= '0' && c <= '9'; }

using fx::platform::Trim;
bool StartsWith(std::string_view s, std::string_view prefix);
bool EqualsNoCase(std::string_view a, std::string_view b);

// Lines ended by "\n" (a "\r" before it is dropped); a last line without
// "\n" counts too.
std::vector<std::string_view> SplitLines(std::string_view text);
std::vector<std::string_view> Split(std::string_view text, char separator);
// Fields separated by runs of spaces and tabs.
std::vector<std::string_view> Fields(std::string_view text);

// A decimal number made of 1 to 9 digits and nothing else.
std::optional<int64_t> ParseDecimal(std::string_view s);
// A hexadecimal number of 1 to 8 digits and nothing else.
std::optional<uint32_t> ParseHex32(std::string_view s);

std::string Format(const char *format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace fx::rondel
