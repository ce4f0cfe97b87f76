/*
 * Buffers the output of a unit and cuts input into records, over plain read and write calls.
 * Output gathers in a fixed buffer until room runs out or it is flushed; hand_on() then ends the
 * run on an error from emit(), while put_now() returns it. Input is searched block by block for
 * line feeds, and the bytes between begin_ and end_ carry over to the next read.
 */
#include "format/units.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "format/freeform.h"

namespace qv {

void Unit::fail_write(int error) {
    Io::process().fail("write to " + std::string(name()) + " failed: " + std::strerror(error));
}

BufferedUnit::BufferedUnit(Io& owner, std::string name, std::size_t capacity)
    : owner_(owner), name_(std::move(name)), buffer_(capacity) {}

void BufferedUnit::put(std::string_view chars) {
    if (used_ + chars.size() > buffer_.size()) flush();
    // Text as large as the whole buffer bypasses it; order holds because anything pending was
    // flushed just above.
    if (chars.size() >= buffer_.size()) return hand_on(chars);
    std::memcpy(buffer_.data() + used_, chars.data(), chars.size());
    used_ += chars.size();
}

void BufferedUnit::end_record() {
    if (used_ < buffer_.size()) {
        buffer_[used_++] = '\n';
        return;
    }
    put("\n");
}

void BufferedUnit::flush() {
    const std::string_view pending(buffer_.data(), used_);
    // Emptied before the write, so that a failure which ends the run leaves no bytes to be sent a
    // second time.
    used_ = 0;
    hand_on(pending);
}

int BufferedUnit::put_now(std::string_view chars) {
    const std::string_view pending(buffer_.data(), used_);
    used_ = 0;
    if (!pending.empty()) {
        // After a failure here chars is not tried, so no later bytes follow a gap.
        if (const int error = emit(pending)) return error;
    }
    return chars.empty() ? 0 : emit(chars);
}

void BufferedUnit::flush_quietly() {
    if (used_ > 0) emit({buffer_.data(), used_});
    used_ = 0;
}

void BufferedUnit::hand_on(std::string_view chars) {
    if (chars.empty()) return;
    if (const int error = emit(chars)) fail_write(error);
}

void BufferedUnit::fail_write(int error) {
    owner_.fail("write to " + name_ + " failed: " + std::strerror(error));
}

int write_fully(int fd, std::string_view chars) {
    while (!chars.empty()) {
        const ssize_t n = ::write(fd, chars.data(), chars.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        // A write may take only part of the bytes; the loop goes on with the rest.
        chars.remove_prefix(static_cast<std::size_t>(n));
    }
    return 0;
}

void RecordReader::use_text(std::string_view text) {
    fd_ = -1;
    buffer_.assign(text.begin(), text.end());
    begin_ = 0;
    end_ = buffer_.size();
}

long RecordReader::refill() {
    if (fd_ < 0) return 0;
    for (;;) {
        check_interrupt();
        const ssize_t n = ::read(fd_, buffer_.data(), buffer_.size());
        if (n < 0 && errno == EINTR) continue;
        if (n > 0) {
            begin_ = 0;
            end_ = static_cast<std::size_t>(n);
        }
        return static_cast<long>(n);
    }
}

int RecordReader::read(std::span<char> out) {
    std::size_t length = 0;  // characters of the record so far, stored or not
    bool any = false;
    bool ended = false;
    char last = '\0';
    while (!ended) {
        if (begin_ == end_) {
            const long n = refill();
            if (n < 0) return status_error;
            if (n == 0) {
                // End of input counts only when nothing was read: a last line without a line feed
                // is still a record.
                if (!any) return status_end;
                break;
            }
        }
        any = true;
        const char* from = buffer_.data() + begin_;
        const char* stop = buffer_.data() + end_;
        const void* found = std::memchr(from, '\n', static_cast<std::size_t>(stop - from));
        const char* feed = found != nullptr ? static_cast<const char*>(found) : stop;
        const auto chunk = static_cast<std::size_t>(feed - from);
        if (length < out.size()) std::copy_n(from, std::min(chunk, out.size() - length), out.begin() + static_cast<std::ptrdiff_t>(length));
        length += chunk;
        // Kept across blocks, since a carriage return can end one block and its line feed start
        // the next.
        if (chunk > 0) last = feed[-1];
        begin_ += chunk;
        if (feed != stop) {
            ++begin_;
            ended = true;
        }
    }
    // For "ab\r\n" length drops from 3 to 2, and the fill below then blanks the stored carriage
    // return.
    if (ended && last == '\r') --length;
    last_length_ = length;
    std::fill(out.begin() + static_cast<std::ptrdiff_t>(std::min(length, out.size())), out.end(), ' ');
    return status_ok;
}

}  // namespace qv
