/*
 * Runs each text through qv::printable in its default mode and with backslashes escaped, comparing
 * the results with the two expected spellings.
 */
#include "format/printable.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct PrintableCase {
    std::string text;
    std::string in_message;  // backslashes kept
    std::string in_field;    // backslashes escaped
};

TEST(Printable, ControlBytesBecomeEscapesAndBackslashesOnlyInFields) {
    // The row with \0 gives its length, 3, because a string built from the bare literal would end
    // at the zero byte and lose the y.
    const PrintableCase cases[] = {
        {"plain name.dat", "plain name.dat", "plain name.dat"},
        {"a\nb\rc\td", "a\\nb\\rc\\td", "a\\nb\\rc\\td"},
        {std::string("x\0y", 3) + "\x1b\x7f", "x\\x00y\\x1B\\x7F", "x\\x00y\\x1B\\x7F"},
        {"dir\\name", "dir\\name", "dir\\\\name"},
        {"caf\xc3\xa9", "caf\xc3\xa9", "caf\xc3\xa9"},  // UTF-8 passes unchanged
        {"", "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(qv::printable(c.text), c.in_message) << c.in_message;
        EXPECT_EQ(qv::printable(c.text, qv::Backslashes::escaped), c.in_field) << c.in_field;
    }
}

}  // namespace
