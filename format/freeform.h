// Free-form reading of numbers and formatted input of integers.
//
// Status convention of every read: 0 success, negative end of input (the
// items read so far keep their new values), positive malformed value (that
// item and the following keep their old values).
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string_view>

namespace qv {

inline constexpr int status_ok = 0;
inline constexpr int status_end = -1;
inline constexpr int status_error = 1;

// One target of a free-form read.
class ReadTarget {
public:
    enum class Kind : std::uint8_t { real64, integer, reals64 };
    ReadTarget(double& v) : kind_(Kind::real64), real_(&v) {}              // NOLINT
    ReadTarget(int& v) : kind_(Kind::integer), int_(&v) {}                 // NOLINT
    ReadTarget(std::span<double> v) : kind_(Kind::reals64), reals_(v) {}   // NOLINT

    Kind kind() const { return kind_; }
    std::size_t count() const;
    double& real(std::size_t k) const;
    int& integer() const { return *int_; }

private:
    Kind kind_;
    double* real_ = nullptr;
    int* int_ = nullptr;
    std::span<double> reals_{};
};

using ReadTargets = std::initializer_list<ReadTarget>;

// Free-form read of the items from one record (blanks, tabs, commas, null
// values, slash, e/E/d/D exponents). Returns the status.
int read_list(std::string_view record, ReadTargets targets);

// Formatted integer input "iw" of the first w characters of text (a shorter
// text reads as if padded with blanks): blanks ignored, all blank is 0, a
// leading sign allowed. Returns the status; value unchanged on error.
int read_iw(std::string_view text, int w, int& value);

}  // namespace qv
