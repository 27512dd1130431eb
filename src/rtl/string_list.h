// An ordered list of byte strings with name=value access, as used for header lines, form
// fields and address lists.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace lumora::rtl {

class TStringList {
 public:
  TStringList() = default;
  TStringList(std::initializer_list<std::string> lines) : lines_(lines) {}

  int Count() const { return int(lines_.size()); }
  bool Empty() const { return lines_.empty(); }
  const std::string& operator[](int index) const { return lines_.at(size_t(index)); }
  std::string& operator[](int index) { return lines_.at(size_t(index)); }
  auto begin() const { return lines_.begin(); }
  auto end() const { return lines_.end(); }

  int Add(std::string line);
  void Insert(int index, std::string line);
  void Delete(int index);
  void Clear() { lines_.clear(); }

  // Case-insensitive (ASCII) search for a whole line; -1 when absent.
  int IndexOf(std::string_view line) const;
  // Index of the first line whose name (text before the first NameValueSeparator) matches
  // name case-insensitively; -1 when absent.
  int IndexOfName(std::string_view name) const;
  std::string Names(int index) const;
  std::string ValueFromIndex(int index) const;
  // The value of the first line named name; empty when absent.
  std::string Values(std::string_view name) const;
  // Replaces the value of the first line named name, or appends "name=value"; an empty value
  // deletes the line.
  void SetValue(std::string_view name, std::string_view value);

  // The lines joined, each followed by CR LF.
  std::string Text() const;
  // Replaces the lines with text split at CR LF, LF or CR.
  void SetText(std::string_view text);

  char NameValueSeparator = '=';

 private:
  std::vector<std::string> lines_;
};

}  // namespace lumora::rtl
