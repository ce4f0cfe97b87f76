/*
 * Matches an argument against a constant table and returns a pointer into it, valid for the whole
 * run.
 */
#include "table/kind_words.h"

namespace qv {
namespace {
// Tested in this order; the first match decides.
constexpr KindWord kind_words[] = {
    {"xas", false, "spect-xas.dat", "XAS ", "gxas.eps"},
    {"xmcd", false, "spect-xmcd.dat", "XMCD", ""},
    {"xmld", false, "spect-xmld.dat", "XMLD", ""},
    {"xld", false, "spect-xmld.dat", "XLD ", ""},
    {"rix", true, "spect-rixs.dat", "RIXS", "grix.eps"},
    {"ins", false, "spect-ins.dat", "INS ", ""},
    {"neutron", false, "spect-ins.dat", "INS ", ""},
};
}  // namespace

const KindWord* find_kind_word(std::string_view argument) {
    // By reference, since a copy's address would dangle; "rixs" matches "rix" as a prefix, "xasx"
    // matches nothing.
    for (const KindWord& k : kind_words)
        if (k.prefix ? argument.starts_with(k.word) : argument == k.word) return &k;
    return nullptr;
}

}  // namespace qv
