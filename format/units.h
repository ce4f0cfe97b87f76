// Buffered output units and record input, the pieces that Io puts together
// for the console and for files.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "format/io.h"

namespace qv {

// Collects records in a string: records made ahead, on any thread, and
// written to their real unit later.
class StringUnit final : public Unit {
public:
    void put(std::string_view chars) override { text_.append(chars); }
    void end_record() override { text_.push_back('\n'); }
    void flush() override {}
    std::string_view name() const override { return "memory"; }

    std::string_view text() const { return text_; }
    void clear() { text_.clear(); }

private:
    std::string text_;
};

// Collects output in a buffer and hands it on in large pieces. A failed
// hand-on ends the run through the owning Io.
class BufferedUnit : public Unit {
public:
    BufferedUnit(Io& owner, std::string name, std::size_t capacity);

    void put(std::string_view chars) final;
    void end_record() override;
    void flush() final;
    std::string_view name() const final { return name_; }

    // Hands on what is buffered and ignores failures (used while the run is
    // already ending on a failure).
    void flush_quietly();

    int put_now(std::string_view chars) final;
    // "write to NAME failed: reason" through the owning Io.
    [[noreturn]] void fail_write(int error) final;

protected:
    ~BufferedUnit() = default;
    // Hands chars on; returns 0 or the error number of the failure.
    virtual int emit(std::string_view chars) = 0;

private:
    void hand_on(std::string_view chars);

    Io& owner_;
    std::string name_;
    std::vector<char> buffer_;
    std::size_t used_ = 0;
};

// Writes every character to a descriptor, retrying short writes; returns 0
// or the error number.
int write_fully(int fd, std::string_view chars);

// Reads records from a descriptor or from a text given in advance.
class RecordReader {
public:
    explicit RecordReader(int fd) : fd_(fd), buffer_(1 << 16) {}
    void use_text(std::string_view text);

    // Reads one record into the buffer: blank padded, the excess skipped,
    // a carriage return before the line feed dropped, a last line without
    // a line feed still a record. Returns the read status.
    int read(std::span<char> out);
    // The characters of the last record read, stored or skipped.
    std::size_t last_length() const { return last_length_; }

private:
    // Refills the buffer; returns the number of characters read, 0 at the
    // end, -1 on an error.
    long refill();

    int fd_ = -1;
    std::vector<char> buffer_;
    std::size_t begin_ = 0;
    std::size_t end_ = 0;
    std::size_t last_length_ = 0;
};

}  // namespace qv
