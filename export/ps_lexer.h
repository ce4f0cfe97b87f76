// Splits a PostScript document into tokens: numbers, names, literal names,
// strings and braces, with the line each begins on. Comments are skipped,
// except that the first "%%BoundingBox:" comment is read.
//
// The lexer is strict: control bytes (other than tab, carriage return, form
// feed and line feed) are refused outside strings, bytes above 127 outside
// comments and strings, and the syntax the graph files never use (hex
// strings, arrays, dictionaries). Names and numbers are at most
// max_token_length characters, strings at most max_string_length bytes,
// numbers at most max_number in magnitude. Every refusal is a
// DocumentError naming the line.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv::ps {

inline constexpr std::size_t max_token_length = 127;
inline constexpr std::size_t max_string_length = 1000;
inline constexpr double max_number = 1.0e6;
// The largest page side, in points (200 inches, as in PDF).
inline constexpr int max_page_side = 14400;

// The bytes of a document: a text in memory or a file read in blocks.
class ByteSource {
public:
    explicit ByteSource(std::string_view text);
    explicit ByteSource(int fd);  // not owned

    // The next byte (0 .. 255), or -1 at the end. A failed read throws
    // ReadError.
    int get() {
        if (next_ == end_ && !refill()) return -1;
        ++consumed_;
        return static_cast<unsigned char>(*next_++);
    }
    int peek() {
        if (next_ == end_ && !refill()) return -1;
        return static_cast<unsigned char>(*next_);
    }
    // Bytes handed out so far.
    std::size_t consumed() const { return consumed_; }

private:
    bool refill();

    int fd_ = -1;
    std::vector<char> buffer_;
    const char* next_ = nullptr;
    const char* end_ = nullptr;
    std::size_t consumed_ = 0;
};

// The page of the document, in points.
struct BoundingBox {
    int llx = 0;
    int lly = 0;
    int urx = 0;
    int ury = 0;
    long line = 0;  // of the comment
};

enum class TokenKind { number, name, literal_name, string, open_brace, close_brace, end };

struct Token {
    TokenKind kind = TokenKind::end;
    double number = 0.0;
    // The name without its slash, or the string's bytes after the escapes;
    // valid until the next token is read.
    std::string_view text;
    long line = 0;
};

class Lexer {
public:
    explicit Lexer(ByteSource& source);

    Token next();

    // The first %%BoundingBox comment read so far, if any.
    const std::optional<BoundingBox>& bounding_box() const { return box_; }
    // The line of the last byte read (1 before the first).
    long line() const { return line_; }
    std::size_t bytes_read() const { return source_.consumed(); }

private:
    int get();
    [[noreturn]] void refuse(const std::string& why) const;
    [[noreturn]] void refuse_byte(int c) const;
    void skip_comment();
    void read_bounding_box(std::string_view rest);
    Token read_string();
    void read_escape(long start_line);
    void read_regular(int first);
    Token read_word(int first);
    Token literal_name();

    ByteSource& source_;
    long line_ = 1;
    int last_ = -1;
    std::optional<BoundingBox> box_;
    std::string text_;
    std::array<char, 256> comment_{};
};

}  // namespace qv::ps
