// An ordered list of "Name: value" header lines with case-insensitive lookup, folding of long
// lines on write and unfolding of continuation lines on read.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace lumora::net {

// Nothing that could end a line (or act as one) goes onto the wire: a control character in a
// request target, host or header value would let a URL, a redirect or a stored credential write
// a request of its own. Values are checked before they become lines, since writing a value folds
// it at its line breaks into continuation lines that no later check could tell from the rest.
// Raises ENetException naming `what`; a TAB passes when `allowTab` is set.
void RefuseControlCharacters(const char* what, const std::string& text, bool allowTab = false);

class TNetHeaderList {
 public:
  // Written between name and value; its right-trimmed form ends the name when a line is read.
  std::string Separator = ": ";
  // When false, names taken from lines are upper-cased.
  bool MatchCase = false;
  // Reading a value joins the continuation lines (lines starting with a blank or TAB) after it.
  bool UnfoldOnRead = true;
  // Writing a value wraps a line longer than FoldWidth into continuation lines.
  bool FoldOnWrite = true;
  int FoldWidth = 78;

  int Count() const { return static_cast<int>(lines_.size()); }
  bool Empty() const { return lines_.empty(); }
  const std::string& operator[](int index) const { return lines_.at(static_cast<size_t>(index)); }
  const std::vector<std::string>& Lines() const { return lines_; }

  void Add(std::string line);
  void Insert(int index, std::string line);
  void Delete(int index);
  void Put(int index, std::string line);
  void Clear() { lines_.clear(); }
  // Copies all lines (not the settings) of another list.
  void AssignLines(const TNetHeaderList& source) { lines_ = source.lines_; }

  // Every line followed by CR LF.
  std::string Text() const;
  // Replaces the lines by the text split at CR LF, LF or CR.
  void SetText(std::string_view text);

  // The name of a line: the text before the first ":", upper-cased unless MatchCase.
  std::string NameAt(int index) const;
  // The value of a line, unfolded when UnfoldOnRead, trimmed; empty for an index out of range.
  std::string ValueAt(int index) const;
  // Index of the first line whose name equals `name` ignoring case; -1 when none.
  int FindName(std::string_view name) const;
  std::string ValueOf(std::string_view name) const { return ValueAt(FindName(name)); }
  // Replaces the first line named `name` (with its continuation lines), adds one when absent,
  // or removes it when `value` is empty. The name is written in the caller's letter case.
  void SetValueOf(std::string_view name, std::string_view value);
  // Appends the value of every line named `name`, in order, to `destination` (if given).
  void CollectValues(std::string_view name, TNetHeaderList* destination) const;
  void CollectValues(std::string_view name, std::vector<std::string>& destination) const;

 private:
  bool IsContinuation(int index) const;
  void DeleteContinuationLines(int index);
  std::string NameEnd() const;

  std::vector<std::string> lines_;
};

// Wraps `line` at blanks, TABs and commas outside double quotes so that no piece passes
// `maxColumn` where a break point allows; pieces after the first start with a blank. The first
// `fixedPrefix` bytes (name and separator) are never broken.
std::vector<std::string> FoldHeaderLine(std::string_view line, int maxColumn,
                                        size_t fixedPrefix = 0);

}  // namespace lumora::net
