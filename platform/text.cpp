// The text operations and the one number reader behind the line input and textValue.
#include "platform/text.h"

#include <cstdlib>
#include <string>

#include "platform/costs.h"
#include "platform/error.h"
#include "platform/ranges.h"

namespace skyward {
namespace {

bool isBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n';
}
bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

// Walks a text skipping blanks before every character it looks at, and remembers where the last
// character it took ended.
class Reader {
 public:
  explicit Reader(std::string_view t) : t_(t) {}
  // The next character that is not a blank, or 0 at the end; nothing is taken.
  char peek() {
    while (pos_ < t_.size() && isBlank(t_[pos_])) ++pos_;
    return pos_ < t_.size() ? t_[pos_] : '\0';
  }
  void take() { end_ = ++pos_; }
  std::size_t end() const { return end_; }
  // Back to just after the last character taken (drops a look-ahead).
  void rewind() { pos_ = end_; }

 private:
  std::string_view t_;
  std::size_t pos_ = 0;
  std::size_t end_ = 0;
};

}  // namespace

NumberRead readNumber(std::string_view t) {
  Reader r(t);
  std::string plain;  // the number without blanks, as strtod reads it
  char c = r.peek();
  if (c == '+' || c == '-') {
    plain += c;
    r.take();
  }
  int digits = 0;
  while (isDigit(c = r.peek())) {
    plain += c;
    r.take();
    ++digits;
  }
  if (c == '.') {
    plain += c;
    r.take();
    while (isDigit(c = r.peek())) {
      plain += c;
      r.take();
      ++digits;
    }
  }
  if (digits == 0) return {};  // a sign or a point alone is no number

  NumberRead result;
  result.any = true;
  result.length = r.end();
  // The exponent counts only when it has digits: "1E" reads as 1 followed by an E.
  c = r.peek();
  if (c == 'E' || c == 'e' || c == 'D' || c == 'd') {
    std::string exponent = "e";
    r.take();
    std::size_t mantissaEnd = result.length;
    c = r.peek();
    if (c == '+' || c == '-') {
      exponent += c;
      r.take();
    }
    bool any = false;
    while (isDigit(c = r.peek())) {
      exponent += c;
      r.take();
      any = true;
    }
    if (any) {
      plain += exponent;
      result.length = r.end();
    } else {
      result.length = mantissaEnd;
    }
  }
  result.value = std::strtod(plain.c_str(), nullptr);
  return result;
}

std::optional<double> readWholeNumber(std::string_view t) {
  auto blankFrom = [&](std::size_t from) {
    for (std::size_t i = from; i < t.size(); ++i)
      if (!isBlank(t[i])) return false;
    return true;
  };
  if (blankFrom(0)) return 0.0;
  NumberRead n = readNumber(t);
  if (!n.any || !blankFrom(n.length)) return std::nullopt;
  return n.value;
}

Text TextOps::rightChars(const Text& t, int n) {
  if (n < 0) illegalFunctionCall();
  auto count = static_cast<std::size_t>(n);
  Text result = count >= t.size() ? t : t.substr(t.size() - count);
  clock_.charge(costs::cost(costs::kTextOpUs));
  return result;
}

int TextOps::findText(const Text& t, const Text& p) {
  int result = 0;
  if (!t.empty()) {
    auto at = t.find(p);
    result = at == Text::npos ? 0 : static_cast<int>(at) + 1;
  }
  clock_.charge(costs::cost(costs::kTextOpUs));
  return result;
}

Text TextOps::charText(int code) {
  requireIn(ranges::kCharCode, code);
  Text result(1, static_cast<char>(static_cast<unsigned char>(code)));
  clock_.charge(costs::cost(costs::kTextOpUs));
  return result;
}

double TextOps::textValue(const Text& t) {
  NumberRead n = readNumber(t);
  clock_.charge(costs::cost(costs::kTextOpUs));
  return n.any ? n.value : 0.0;
}

int TextOps::compareText(const Text& a, const Text& b) {
  // std::string compares chars as unsigned codes (char_traits<char>::compare).
  int c = a.compare(b);
  clock_.charge(costs::cost(costs::kTextOpUs));
  return c < 0 ? -1 : c > 0 ? 1 : 0;
}

}  // namespace skyward
