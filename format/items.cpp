/*
 * Looks at the kind first: only an ints item uses the index k.
 */
#include "format/format.h"

namespace qv {

int Item::integer(std::size_t k) const { return kind_ == Kind::ints ? ints_[k] : int_; }

bool Item::is_single(std::size_t) const {
    return kind_ == Kind::real32 || kind_ == Kind::reals32;
}

}  // namespace qv
