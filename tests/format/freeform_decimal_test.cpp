// Plain decimal numbers (the bulk of every table) take a shorter way than
// other tokens; they must come out as the C library's strtod gives them,
// to the last bit, whichever way they take.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "format/freeform.h"

namespace qv {
namespace {

bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

TEST(FreeFormDecimal, SameBitsAsStrtod) {
    const char* tokens[] = {
        "0",        "-0",        "-0.000",    "+5.",        ".5",         "-.25",        "0.1",
        "1.005",    "123.4567",  "0.3",       "2.675",      "1e5",        "1.5d-3",      "007.50",
        "9007199254740991",      "9007199254740992",        "9007199254740993",        "123456789012345.6",
        "12345678901234567890",  "0.0000000000000000000001", "0.00000000000000000000001",
        "1234567.891234567891",  "4.35",      "-1000.001",  "99999.9999", "0.000123",
    };
    for (const char* token : tokens) {
        std::string oracle_text(token);
        for (char& c : oracle_text)
            if (c == 'd') c = 'e';
        const double expected = std::strtod(oracle_text.c_str(), nullptr);
        double value = 42.0;
        EXPECT_EQ(read_list(token, {value}), status_ok) << token;
        EXPECT_TRUE(same_bits(value, expected)) << token << ": " << value << " against " << expected;
    }
}

TEST(FreeFormDecimal, MalformedShortTokensStayMalformed) {
    for (const char* token : {".", "-", "+.", "1.2.3", "--1", "1-", "5a"}) {
        double value = 42.0;
        EXPECT_EQ(read_list(token, {value}), status_error) << token;
        EXPECT_EQ(value, 42.0) << token;
    }
}

}  // namespace
}  // namespace qv
