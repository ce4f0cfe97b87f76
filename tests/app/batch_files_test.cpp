// How a batch shows names: UTF-8 kept as it is, every byte that is not part
// of a well-formed UTF-8 sequence and every control byte escaped, so that a
// summary field stays one field and the escaping can be undone.
#include "app/batch_files.h"

#include <gtest/gtest.h>

#include <string>

namespace qv::batch {
namespace {

TEST(BatchNames, EscapedKeepsUtf8AndEscapesTheRest) {
    const struct {
        std::string name;
        std::string shown;
    } cases[] = {
        {"plain.dat", "plain.dat"},
        {"caf\xC3\xA9.dat", "caf\xC3\xA9.dat"},                 // two-byte sequence
        {"\xE2\x82\xAC.dat", "\xE2\x82\xAC.dat"},               // three bytes (euro sign)
        {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},               // four bytes
        {"caf\xE9.dat", "caf\\xE9.dat"},                        // Latin-1
        {"\xC0\xAF", "\\xC0\\xAF"},                             // overlong '/'
        {"\xED\xA0\x80", "\\xED\\xA0\\x80"},                    // a surrogate
        {"\xF4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"},           // beyond U+10FFFF
        {"cut \xE2\x82", "cut \\xE2\\x82"},                     // a sequence cut short at the end
        {"\xE2\x82x", "\\xE2\\x82x"},                           // cut short by an ASCII byte
        {"\x80lead", "\\x80lead"},                              // a stray continuation byte
        {"tab\there\nline\\back", "tab\\there\\nline\\\\back"},
        {std::string("nul\0", 4) + "\x7F", "nul\\x00\\x7F"},
    };
    for (const auto& c : cases) EXPECT_EQ(escaped(c.name), c.shown) << c.shown;
}

}  // namespace
}  // namespace qv::batch
