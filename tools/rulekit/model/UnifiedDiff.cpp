#include "model/UnifiedDiff.h"

#include <algorithm>
#include <vector>

namespace rulekit {

namespace {

constexpr size_t kContext = 3;

// Past this many cells the table of common lines is not built: the middle
// of the two texts is given as removed and added whole.
constexpr size_t kMaxCells = 16u << 20;

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

enum class Op { kSame, kRemove, kAdd };
struct Edit {
  Op op;
  size_t before;  // line index in before (kSame, kRemove)
  size_t after;   // line index in after (kSame, kAdd)
};

// The edits that turn a into b: common prefix and suffix first, then the
// longest common subsequence of what is between.
std::vector<Edit> Edits(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  size_t prefix = 0;
  while (prefix < a.size() && prefix < b.size() && a[prefix] == b[prefix]) ++prefix;
  size_t suffix = 0;
  while (suffix < a.size() - prefix && suffix < b.size() - prefix &&
         a[a.size() - 1 - suffix] == b[b.size() - 1 - suffix]) {
    ++suffix;
  }
  const size_t n = a.size() - prefix - suffix;
  const size_t m = b.size() - prefix - suffix;
  std::vector<Edit> edits;
  for (size_t i = 0; i < prefix; ++i) edits.push_back({Op::kSame, i, i});
  if (n * m <= kMaxCells) {
    // common[i][j]: the longest common subsequence of a[i..] and b[j..].
    std::vector<std::vector<unsigned>> common(n + 1, std::vector<unsigned>(m + 1, 0));
    for (size_t i = n; i-- > 0;) {
      for (size_t j = m; j-- > 0;) {
        common[i][j] = a[prefix + i] == b[prefix + j]
                           ? common[i + 1][j + 1] + 1
                           : std::max(common[i + 1][j], common[i][j + 1]);
      }
    }
    size_t i = 0;
    size_t j = 0;
    while (i < n || j < m) {
      if (i < n && j < m && a[prefix + i] == b[prefix + j]) {
        edits.push_back({Op::kSame, prefix + i++, prefix + j++});
      } else if (i < n && (j == m || common[i + 1][j] >= common[i][j + 1])) {
        edits.push_back(
            {Op::kRemove, prefix + i++, prefix + j});  // removals first, as diff -u gives them
      } else {
        edits.push_back({Op::kAdd, prefix + i, prefix + j++});
      }
    }
  } else {
    for (size_t i = 0; i < n; ++i) edits.push_back({Op::kRemove, prefix + i, prefix});
    for (size_t j = 0; j < m; ++j) edits.push_back({Op::kAdd, prefix + n, prefix + j});
  }
  for (size_t k = 0; k < suffix; ++k) edits.push_back({Op::kSame, prefix + n + k, prefix + m + k});
  return edits;
}

std::string Range(size_t start, size_t count) {
  // diff -u names an empty range by the line before it.
  return std::to_string(count == 0 ? start : start + 1) +
         (count == 1 ? "" : "," + std::to_string(count));
}

}  // namespace

std::string UnifiedDiff(const std::string& path, const std::string& before,
                        const std::string& after) {
  if (before == after) return "";
  const std::vector<std::string> a = Lines(before);
  const std::vector<std::string> b = Lines(after);
  const std::vector<Edit> edits = Edits(a, b);
  std::string out = "--- " + path + "\n+++ " + path + "\n";
  size_t k = 0;
  while (k < edits.size()) {
    while (k < edits.size() && edits[k].op == Op::kSame) ++k;
    if (k == edits.size()) break;
    // A hunk: context before, changes joined while fewer than twice the
    // context lines of sameness lie between them, context after.
    const size_t start = k >= kContext ? k - kContext : 0;
    size_t end = k;
    while (end < edits.size()) {
      size_t same = end;
      while (same < edits.size() && edits[same].op == Op::kSame) ++same;
      if (same == edits.size() || same - end > 2 * kContext) {
        end = std::min(edits.size(), end + kContext);
        break;
      }
      end = same;
      while (end < edits.size() && edits[end].op != Op::kSame) ++end;
    }
    size_t beforeCount = 0;
    size_t afterCount = 0;
    std::string body;
    for (size_t i = start; i < end; ++i) {
      const Edit& e = edits[i];
      if (e.op != Op::kAdd) ++beforeCount;
      if (e.op != Op::kRemove) ++afterCount;
      body += e.op == Op::kSame     ? " " + a[e.before]
              : e.op == Op::kRemove ? "-" + a[e.before]
                                    : "+" + b[e.after];
      body += "\n";
    }
    out += "@@ -" + Range(edits[start].before, beforeCount) + " +" +
           Range(edits[start].after, afterCount) + " @@\n" + body;
    k = end;
  }
  return out;
}

}  // namespace rulekit
