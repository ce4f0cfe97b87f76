// The tokens of a PostScript graph file.
#include "export/ps_lexer.h"

#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "export/ps_error.h"

namespace qv::ps {
namespace {

// One read call asks for at most this many bytes, 65536, which is also the size of a file source's
// buffer.
constexpr std::size_t read_block = 1 << 16;

bool is_whitespace(int c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f'; }

bool is_delimiter(int c) {
    return c == '(' || c == ')' || c == '<' || c == '>' || c == '[' || c == ']' || c == '{' || c == '}' ||
           c == '/' || c == '%';
}

// A byte that may stand in a name or a number.
bool is_regular(int c) { return c > ' ' && c < 127 && !is_delimiter(c); }

// Control bytes are refused outside strings, in comments too (a string,
// as in PostScript, holds any byte); tab, line ends and form feed are white
// space.
bool is_control(int c) { return (c < ' ' && !is_whitespace(c)) || c == 127; }

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// PostScript's number syntax without radix numbers: an optional sign, then
// digits with at most one point and at least one digit, then an optional
// exponent with at least one digit.
bool is_number_syntax(std::string_view t) {
    // Traced on "-1.5e3": the sign is skipped, "1.5" gives two digits, the exponent has one, and
    // the end is reached. "1." and ".5" pass too.
    std::size_t i = 0;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    std::size_t digits = 0;
    bool point = false;
    for (; i < t.size() && (is_digit(t[i]) || (t[i] == '.' && !point)); ++i) {
        if (t[i] == '.') point = true;
        else ++digits;
    }
    // A lone "-" or "." has no digit and so ends up as a name.
    if (digits == 0) return false;
    if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
        ++i;
        if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
        const std::size_t exponent_start = i;
        while (i < t.size() && is_digit(t[i])) ++i;
        if (i == exponent_start) return false;
    }
    // Anything left over, such as the second point of "1.2.3", makes the whole word a name instead
    // of an error.
    return i == t.size();
}

std::string hex_byte(int c) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "0x%02X", static_cast<unsigned>(c) & 0xFFu);
    return buf;
}

}  // namespace

// The bytes are not copied, so the text must outlive the source. fd_ stays -1, which makes
// refill() report the end once the text is used up.
ByteSource::ByteSource(std::string_view text) : next_(text.data()), end_(text.data() + text.size()) {}

// next_ and end_ both start null and therefore equal, so the first get() or peek() triggers the
// first read.
ByteSource::ByteSource(int fd) : fd_(fd), buffer_(read_block) {}

// Called only when the current block is used up, since it overwrites the buffer from its start.
bool ByteSource::refill() {
    if (fd_ < 0) return false;
    for (;;) {
        const ssize_t n = ::read(fd_, buffer_.data(), buffer_.size());
        if (n > 0) {
            next_ = buffer_.data();
            end_ = next_ + n;
            return true;
        }
        if (n == 0) return false;
        // A read interrupted by a signal is tried again; any other error ends the reading.
        if (errno != EINTR) throw ReadError(std::strerror(errno));
    }
}

// Every token with text is built in text_, so reading a token overwrites the text of the one
// before.
Lexer::Lexer(ByteSource& source) : source_(source) { text_.reserve(max_string_length); }

// A line ends at a line feed, a carriage return, or both in that order.
int Lexer::get() {
    const int c = source_.get();
    if (c < 0) return c;
    // The count rises on the first byte after a line end, so a line feed still belongs to the line
    // it closes. In "a\r\nb" the line feed after the carriage return changes nothing, and "b"
    // raises the count once.
    if (last_ == '\n' || (last_ == '\r' && c != '\n')) ++line_;
    last_ = c;
    return c;
}

void Lexer::refuse(const std::string& why) const { throw DocumentError(line_, why); }

void Lexer::refuse_byte(int c) const {
    // refuse() throws, so only printable characters reach the second message.
    if (c >= 127 || c < ' ') refuse("unexpected byte " + hex_byte(c));
    refuse(std::string("unsupported character '") + static_cast<char>(c) + "'");
}

Token Lexer::next() {
    for (;;) {
        const int c = get();
        if (c < 0) return Token{TokenKind::end, 0.0, {}, line_};
        if (is_whitespace(c)) continue;
        if (c == '%') {
            skip_comment();
            continue;
        }
        if (c == '(') return read_string();
        if (c == '{') return Token{TokenKind::open_brace, 0.0, {}, line_};
        if (c == '}') return Token{TokenKind::close_brace, 0.0, {}, line_};
        if (c == '/') return literal_name();
        if (c == ')') refuse("')' without a string to close");
        // What is refused here is a control byte, a byte from 127 up, or one of the delimiters < >
        // [ ] that have no token.
        if (!is_regular(c)) refuse_byte(c);
        return read_word(c);
    }
}

void Lexer::skip_comment() {
    std::size_t kept = 0;
    // The line end is only peeked at and left for next(), so line_ still names the comment's own
    // line when the box is stored.
    for (int c = source_.peek(); c >= 0 && c != '\n' && c != '\r'; c = source_.peek()) {
        if (is_control(c)) refuse_byte(c);
        // Only the first 256 bytes are kept for the tag test; the rest of a longer comment is
        // still checked for control bytes.
        if (kept < comment_.size()) comment_[kept++] = static_cast<char>(c);
        get();
    }
    // One percent sign only, because next() has already consumed the first.
    constexpr std::string_view tag = "%BoundingBox:";
    const std::string_view comment(comment_.data(), kept);
    if (!box_ && comment.starts_with(tag)) read_bounding_box(comment.substr(tag.size()));
}

// Four whole numbers: the lower-left and upper-right corners.
void Lexer::read_bounding_box(std::string_view rest) {
    int values[4];
    for (int& v : values) {
        while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);
        const auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), v);
        // "10.5" fails here: 10 is read, and the next number would have to start at ".5". The
        // bound on each value also keeps the subtractions below within an int.
        if (ec != std::errc() || end == rest.data() || std::abs(static_cast<double>(v)) > max_number)
            refuse("%%BoundingBox needs four whole numbers");
        rest.remove_prefix(static_cast<std::size_t>(end - rest.data()));
    }
    while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);
    if (!rest.empty()) refuse("%%BoundingBox needs four whole numbers");
    const BoundingBox box{values[0], values[1], values[2], values[3], line_};
    if (box.urx <= box.llx || box.ury <= box.lly) refuse("%%BoundingBox encloses no area");
    if (box.urx - box.llx > max_page_side || box.ury - box.lly > max_page_side)
        refuse("%%BoundingBox wider or higher than " + std::to_string(max_page_side) + " points");
    box_ = box;
}

Token Lexer::read_string() {
    // Errors and the token name the line of the opening parenthesis, even when the string runs
    // over several lines.
    const long start = line_;
    text_.clear();
    int depth = 1;
    for (;;) {
        const int c = get();
        if (c < 0) throw DocumentError(start, "string not closed before the end of the file");
        if (c == '\\') {
            // Escaped parentheses are consumed there and never reach the depth count.
            read_escape(start);
            continue;
        }
        // Balanced inner parentheses belong to the text: "(a(b)c)" gives "a(b)c", as only the last
        // one brings depth to 0.
        if (c == ')' && --depth == 0) break;
        if (c == '(') ++depth;
        if (c == '\r') {
            // A line end in a string is one line feed, whatever it is made of.
            if (source_.peek() == '\n') get();
            text_ += '\n';
        } else {
            text_ += static_cast<char>(c);
        }
        if (text_.size() > max_string_length)
            throw DocumentError(start, "string longer than " + std::to_string(max_string_length) + " bytes");
    }
    return Token{TokenKind::string, 0.0, text_, start};
}

void Lexer::read_escape(long start_line) {
    const int c = get();
    if (c < 0) throw DocumentError(start_line, "string not closed before the end of the file");
    switch (c) {
        case 'n': text_ += '\n'; break;
        case 'r': text_ += '\r'; break;
        case 't': text_ += '\t'; break;
        case 'b': text_ += '\b'; break;
        case 'f': text_ += '\f'; break;
        case '\r':
            if (source_.peek() == '\n') get();
            break;
        case '\n': break;  // the line continues: nothing is added
        default:
            if (c >= '0' && c <= '7') {
                int value = c - '0';
                // Up to two more octal digits are taken, each peeked at first so that another byte
                // stays unread. "\101" gives 65, the letter A; "\777" gives 511, cut to 255.
                for (int k = 0; k < 2 && source_.peek() >= '0' && source_.peek() <= '7'; ++k) value = value * 8 + (get() - '0');
                text_ += static_cast<char>(value & 0xFF);
            } else {
                text_ += static_cast<char>(c);  // \\, \(, \) and any other byte stand for themselves
            }
    }
    // Checked here as well, because read_string() skips its own check after an escape.
    if (text_.size() > max_string_length)
        throw DocumentError(start_line, "string longer than " + std::to_string(max_string_length) + " bytes");
}

void Lexer::read_regular(int first) {
    text_.clear();
    text_ += static_cast<char>(first);
    for (int c = source_.peek(); is_regular(c); c = source_.peek()) {
        // Tested before appending, so a word of exactly max_token_length characters passes.
        if (text_.size() == max_token_length)
            refuse("name or number longer than " + std::to_string(max_token_length) + " characters");
        text_ += static_cast<char>(get());
    }
    // A word must be followed by white space, a delimiter or the end; a control or high byte
    // touching it is refused at once.
    const int after = source_.peek();
    if (after >= 0 && !is_whitespace(after) && !is_delimiter(after)) refuse_byte(after);
}

Token Lexer::read_word(int first) {
    read_regular(first);
    if (!is_number_syntax(text_)) return Token{TokenKind::name, 0.0, text_, line_};
    // from_chars takes no leading plus sign.
    const char* begin = text_.data() + (text_.front() == '+' ? 1 : 0);
    const char* end = text_.data() + text_.size();
    double value = 0.0;
    const auto [stop, ec] = std::from_chars(begin, end, value, std::chars_format::general);
    // Both an unrepresentable value and one beyond max_number, such as 2e6, are refused.
    if (ec != std::errc() || stop != end || std::fabs(value) > max_number) refuse("number out of range: " + text_);
    return Token{TokenKind::number, value, text_, line_};
}

Token Lexer::literal_name() {
    const int first = source_.peek();
    // The name must follow directly: a space, a delimiter or the end of the file after the slash
    // is refused.
    if (!is_regular(first)) refuse("'/' without a name");
    // No number test is made, so "/12" is a literal name with the text "12".
    read_regular(get());
    return Token{TokenKind::literal_name, 0.0, text_, line_};
}

}  // namespace qv::ps
