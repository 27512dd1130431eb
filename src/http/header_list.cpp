/*
 * Keeps header lines as a list of strings and reads and writes them by name. SetValueOf builds
 * name, Separator and value into one line. When FoldOnWrite is set, it passes that line through
 * FoldHeaderLine, whose WrapWithBreaks returns one text with CR LF blank at each break; the pieces
 * become the line and the continuation lines after it. On the way back, ValueAt finds names
 * through NameAt and, when UnfoldOnRead is set, joins those continuation lines with single blanks.
 * Text and SetText move the whole list to and from CR LF text.
 */
#include "http/header_list.h"

#include <algorithm>

#include "rtl/conversions.h"
#include "transport/net_exceptions.h"

namespace lumora::net {

void RefuseControlCharacters(const char* what, const std::string& text, bool allowTab) {
  if (rtl::HoldsControlCharacter(text, allowTab)) {
    throw ENetException(std::string("Refused to send a ") + what +
                        " holding a control character: " + rtl::EscapeControlCharacters(text));
  }
}

namespace {

// This break is written into the output and also recognised in the input: a value that already
// holds CR LF blank outside quotes is split there whatever the width.
constexpr std::string_view kFoldBreak = "\r\n ";

bool IsFoldBreakChar(char c) {
  return c == ' ' || c == '\t' || c == ',';
}

// Wraps the line into one text whose pieces are joined by kFoldBreak. Positions are 1-based.
// Blanks within the first `fixedPrefix` bytes (the name and separator) are no break points, so
// a name never stands alone on a line.
std::string WrapWithBreaks(std::string_view line, int maxColumn, int fixedPrefix) {
  const int length = static_cast<int>(line.size());
  std::string wrapped;
  int column = 1;
  int position = 1;
  int pieceStart = 1;
  int breakPoint = 0;
  bool quoted = false;
  bool forcedBreak = false;
  while (position <= length) {
    const char current = line[position - 1];
    // Only a whole CR LF blank counts. Position then jumps to its blank, which becomes the break
    // point, so the piece cut off already ends with the full break and no second one is appended.
    if (current == kFoldBreak.front()) {
      if (!quoted) {
        forcedBreak = rtl::SameText(line.substr(position - 1, kFoldBreak.size()), kFoldBreak);
        if (forcedBreak) {
          position += static_cast<int>(kFoldBreak.size()) - 1;
          breakPoint = position;
        }
      }
    } else if (IsFoldBreakChar(current)) {
      // Blanks and commas inside the name-and-separator prefix or inside quotes are never break
      // points.
      if (!quoted && position > fixedPrefix) breakPoint = position;
    } else if (current == '"') {
      quoted = !quoted;
    }
    ++position;
    ++column;
    // A width break needs a break point after the piece's start, so a run with no blank or comma
    // stays whole however far it passes maxColumn; nothing is broken inside quotes.
    if (!quoted && (forcedBreak || (column > maxColumn && breakPoint > pieceStart))) {
      column = position - breakPoint;
      wrapped.append(line.substr(pieceStart - 1, breakPoint - pieceStart + 1));
      if (current != '"') {
        while (position <= length) {
          const char next = line[position - 1];
          if (!IsFoldBreakChar(next) && next != '\r' && next != '\n') break;
          ++position;
        }
      }
      // No break is added after a forced one, which carries its own, nor at the very end of the
      // line.
      if (!forcedBreak && position < length) wrapped.append(kFoldBreak);
      ++breakPoint;
      pieceStart = breakPoint;
      forcedBreak = false;
    }
  }
  if (pieceStart <= length) wrapped.append(line.substr(pieceStart - 1));
  return wrapped;
}

}  // namespace

std::vector<std::string> FoldHeaderLine(std::string_view line, int maxColumn, size_t fixedPrefix) {
  // For "X: a\r\n b" with fixedPrefix 3, the forced break gives the text "X: a\r\n b", split below
  // into "X: a" and " b".
  const std::string wrapped =
      WrapWithBreaks(line, maxColumn, static_cast<int>(std::min(line.size(), fixedPrefix)));
  std::vector<std::string> pieces;
  size_t start = 0;
  while (true) {
    const size_t end = wrapped.find("\r\n", start);
    const std::string_view piece =
        std::string_view(wrapped).substr(start, end == std::string::npos ? end : end - start);
    // Only the right end is trimmed, so each later piece keeps its leading blank and is read back
    // as a continuation line.
    pieces.push_back(rtl::TrimRight(piece));
    if (end == std::string::npos) break;
    start = end + 2;
  }
  return pieces;
}

void TNetHeaderList::Add(std::string line) {
  lines_.push_back(std::move(line));
}

void TNetHeaderList::Insert(int index, std::string line) {
  lines_.insert(lines_.begin() + index, std::move(line));
}

void TNetHeaderList::Delete(int index) {
  lines_.erase(lines_.begin() + index);
}

void TNetHeaderList::Put(int index, std::string line) {
  lines_.at(static_cast<size_t>(index)) = std::move(line);
}

std::string TNetHeaderList::Text() const {
  std::string text;
  for (const std::string& line : lines_) {
    text += line;
    text += "\r\n";
  }
  return text;
}

void TNetHeaderList::SetText(std::string_view text) {
  lines_.clear();
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = text.find_first_of("\r\n", start);
    if (end == std::string_view::npos) {
      lines_.emplace_back(text.substr(start));
      break;
    }
    lines_.emplace_back(text.substr(start, end - start));
    start = end + 1;
    // A trailing line end adds no empty line, but two in a row do: "a\r\n\r\nb" gives "a", "" and
    // "b".
    if (text[end] == '\r' && start < text.size() && text[start] == '\n') ++start;
  }
}

std::string TNetHeaderList::NameEnd() const {
  return rtl::TrimRight(Separator);
}

std::string TNetHeaderList::NameAt(int index) const {
  const std::string& line = lines_.at(static_cast<size_t>(index));
  // A line without the right-trimmed separator has an empty name.
  const size_t end = line.find(NameEnd());
  if (end == std::string::npos) return {};
  const std::string name = line.substr(0, end);
  return MatchCase ? name : rtl::UpperCase(name);
}

bool TNetHeaderList::IsContinuation(int index) const {
  const std::string& line = lines_[static_cast<size_t>(index)];
  return !line.empty() && (line.front() == ' ' || line.front() == '\t');
}

std::string TNetHeaderList::ValueAt(int index) const {
  if (index < 0 || index >= Count()) return {};
  const std::string& line = lines_[static_cast<size_t>(index)];
  // The value starts one byte after the name, skipping the ":"; the blank after it goes with the
  // final trim.
  const size_t valueStart = NameAt(index).size() + 1;
  std::string value = valueStart < line.size() ? line.substr(valueStart) : std::string();
  if (UnfoldOnRead) {
    for (int next = index + 1; next < Count() && IsContinuation(next); ++next) {
      // Each continuation line is trimmed and joined with one blank, so "A: x" followed by "  y"
      // reads as "x y".
      value = rtl::Trim(value) + " " + rtl::Trim(lines_[static_cast<size_t>(next)]);
    }
  }
  return rtl::Trim(value);
}

int TNetHeaderList::FindName(std::string_view name) const {
  for (int index = 0; index < Count(); ++index) {
    if (rtl::SameText(NameAt(index), name)) return index;
  }
  return -1;
}

void TNetHeaderList::DeleteContinuationLines(int index) {
  while (index + 1 < Count() && IsContinuation(index + 1)) Delete(index + 1);
}

void TNetHeaderList::SetValueOf(std::string_view name, std::string_view value) {
  int index = FindName(name);
  // An empty value removes the first line of that name instead of writing a line with nothing
  // after the separator.
  if (value.empty()) {
    if (index < 0) return;
    if (FoldOnWrite) DeleteContinuationLines(index);
    Delete(index);
    return;
  }
  // A new name is appended at the end, so lines keep the order in which they were first set.
  if (index < 0) {
    Add({});
    index = Count() - 1;
  }
  std::string line = std::string(name) + Separator + std::string(value);
  if (!FoldOnWrite) {
    Put(index, std::move(line));
    return;
  }
  // The old continuation lines are removed before the new pieces are inserted after the index, so
  // a shorter value leaves none of them behind.
  DeleteContinuationLines(index);
  std::vector<std::string> pieces = FoldHeaderLine(line, FoldWidth, name.size() + Separator.size());
  Put(index, std::move(pieces.front()));
  for (size_t i = 1; i < pieces.size(); ++i) {
    Insert(index + static_cast<int>(i), std::move(pieces[i]));
  }
}

// Each value is read with ValueAt, so a folded challenge arrives as one entry.
void TNetHeaderList::CollectValues(std::string_view name, TNetHeaderList* destination) const {
  if (destination == nullptr) return;
  for (int index = 0; index < Count(); ++index) {
    if (rtl::SameText(NameAt(index), name)) destination->Add(ValueAt(index));
  }
}

void TNetHeaderList::CollectValues(std::string_view name,
                                   std::vector<std::string>& destination) const {
  for (int index = 0; index < Count(); ++index) {
    if (rtl::SameText(NameAt(index), name)) destination.push_back(ValueAt(index));
  }
}

}  // namespace lumora::net
