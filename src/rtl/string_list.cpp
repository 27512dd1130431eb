/*
 * Keeps the lines in a vector that Add, Insert and Delete edit by index. Name lookups split a line
 * at its first NameValueSeparator and compare names with SameText. Values and SetValue build on
 * IndexOfName, so only the first matching line is read or changed. Text and SetText turn the list
 * into one string with line breaks and back.
 */
#include "rtl/string_list.h"

#include "rtl/conversions.h"

namespace lumora::rtl {

int TStringList::Add(std::string line) {
  lines_.push_back(std::move(line));
  return Count() - 1;
}

void TStringList::Insert(int index, std::string line) {
  // index must lie in 0..Count() for Insert and in 0..Count()-1 for Delete.
  lines_.insert(lines_.begin() + index, std::move(line));
}

void TStringList::Delete(int index) { lines_.erase(lines_.begin() + index); }

int TStringList::IndexOf(std::string_view line) const {
  for (int i = 0; i < Count(); ++i) {
    if (SameText(lines_[size_t(i)], line)) return i;
  }
  return -1;
}

std::string TStringList::Names(int index) const {
  // operator[] goes through at(), so an index out of range raises std::out_of_range.
  const std::string& line = (*this)[index];
  const size_t separator = line.find(NameValueSeparator);
  // A line without the separator has no name; "a=b=c" gives name "a" and value "b=c".
  return separator == std::string::npos ? std::string() : line.substr(0, separator);
}

std::string TStringList::ValueFromIndex(int index) const {
  const std::string& line = (*this)[index];
  const size_t separator = line.find(NameValueSeparator);
  return separator == std::string::npos ? std::string() : line.substr(separator + 1);
}

int TStringList::IndexOfName(std::string_view name) const {
  for (int i = 0; i < Count(); ++i) {
    const std::string& line = lines_[size_t(i)];
    const size_t separator = line.find(NameValueSeparator);
    // A line without the separator never matches, even when the whole line equals name.
    if (separator != std::string::npos &&
        SameText(std::string_view(line).substr(0, separator), name)) {
      return i;
    }
  }
  return -1;
}

std::string TStringList::Values(std::string_view name) const {
  const int index = IndexOfName(name);
  return index < 0 ? std::string() : ValueFromIndex(index);
}

void TStringList::SetValue(std::string_view name, std::string_view value) {
  const int index = IndexOfName(name);
  if (value.empty()) {
    if (index >= 0) Delete(index);
    return;
  }
  // The name is stored as passed, so SetValue("HOST", "y") turns "Host=x" into "HOST=y".
  std::string line = std::string(name) + NameValueSeparator + std::string(value);
  if (index >= 0) {
    lines_[size_t(index)] = std::move(line);
  } else {
    Add(std::move(line));
  }
}

std::string TStringList::Text() const {
  std::string text;
  for (const std::string& line : lines_) {
    text += line;
    text += "\r\n";
  }
  return text;
}

void TStringList::SetText(std::string_view text) {
  lines_.clear();
  size_t start = 0;
  // A final line break adds no empty line: "a\r\nb\r\n" gives "a" and "b", while "a\n\nb" gives
  // "a", "" and "b".
  while (start < text.size()) {
    size_t end = start;
    while (end < text.size() && text[end] != '\r' && text[end] != '\n') ++end;
    lines_.emplace_back(text.substr(start, end - start));
    if (end < text.size() && text[end] == '\r') ++end;
    if (end < text.size() && text[end] == '\n') ++end;
    start = end;
  }
}

}  // namespace lumora::rtl
