// The kind words of the first argument and what each selects.
#pragma once

#include <string_view>

namespace qv {

// A kind word and what it selects. `graph_copy` names the encapsulated
// copy of the finished graph, empty for kinds without one.
struct KindWord {
    std::string_view word;
    bool prefix;  // the word need only begin the argument
    std::string_view table;
    std::string_view label;
    std::string_view graph_copy;
};

// The kind word an argument is (the first that matches, in the order
// xas, xmcd, xmld, xld, rix..., ins, neutron), or none.
const KindWord* find_kind_word(std::string_view argument);

}  // namespace qv
