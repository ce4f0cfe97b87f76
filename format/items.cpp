#include "format/format.h"

namespace qv {

std::size_t Item::count() const {
    switch (kind_) {
        case Kind::ints: return ints_.size();
        case Kind::reals32: return f32_.size();
        case Kind::reals64: return f64_.size();
        default: return 1;
    }
}

int Item::integer(std::size_t k) const { return kind_ == Kind::ints ? ints_[k] : int_; }

double Item::real(std::size_t k) const {
    switch (kind_) {
        case Kind::reals32: return f32_[k];
        case Kind::reals64: return f64_[k];
        default: return real_;
    }
}

bool Item::is_single(std::size_t) const {
    return kind_ == Kind::real32 || kind_ == Kind::reals32;
}

}  // namespace qv
