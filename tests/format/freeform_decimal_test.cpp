// Plain decimal numbers (the bulk of every table) take a shorter way than
// other tokens; they must come out as the C library's strtod gives them,
// to the last bit, whichever way they take.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "format/freeform.h"

namespace qv {
namespace {

bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

double strtod_of(std::string token) {
    for (char& c : token)
        if (c == 'd' || c == 'D') c = 'e';
    return std::strtod(token.c_str(), nullptr);
}

TEST(FreeFormDecimal, SameBitsAsStrtod) {
    const char* tokens[] = {
        "0",        "-0",        "-0.000",    "+5.",        ".5",         "-.25",        "0.1",
        "1.005",    "123.4567",  "0.3",       "2.675",      "1e5",        "1.5d-3",      "007.50",
        "9007199254740991",      "9007199254740992",        "9007199254740993",        "123456789012345.6",
        "12345678901234567890",  "0.0000000000000000000001", "0.00000000000000000000001", "0.00000000000000000000012",
        "1234567.891234567891",  "4.35",      "-1000.001",  "99999.9999", "0.000123",
    };
    for (const char* token : tokens) {
        const std::string oracle_text(token);
        const double expected = strtod_of(oracle_text);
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

// Whole records of generated items, read as one list and compared item by
// item with what the rules of a free-form read give: each number as strtod
// reads it, a null value keeping the old value, and the read stopping at a
// malformed token (error), a slash (success) or the end of the record.
class GeneratedRecords {
public:
    static constexpr double keep = -777.0;
    static constexpr std::size_t items = 12;

    struct Record {
        std::string text;
        int status = status_ok;
        std::vector<double> expected = std::vector<double>(items, keep);
    };

    Record next() {
        Record r;
        if (pick(3) == 0) r.text += pick(2) == 0 ? " " : "\t ";
        const std::size_t slots = 1 + pick(items + 2);
        bool stopped = false;
        std::size_t number_end = std::string::npos;  // where the last slot's number ends
        for (std::size_t k = 0; k < slots && !stopped; ++k) {
            const std::size_t kind = pick(40);
            if (kind == 0) {
                r.text += " /";  // a slash ends the read with success
                stopped = true;
            } else if (kind == 1) {
                r.text += bad_token();
                if (k < items) r.status = status_error;
                stopped = true;
            } else if (kind == 2 && null_value_may_follow(r.text)) {
                r.text += pick(2) == 0 ? "," : ", ";  // a null value
            } else {
                const std::string token = number();
                r.text += token;
                if (k < items) r.expected[k] = strtod_of(token);
                number_end = r.text.size();
                r.text += separator();
                continue;
            }
            number_end = std::string::npos;
        }
        if (!stopped && slots < items) r.status = status_end;
        // The separator after a last number changes nothing: the record
        // ends right after the number, or as the reader's line buffer holds
        // it, blanks up to 240, or as it came.
        const std::size_t ending = pick(3);
        if (ending == 0 && number_end != std::string::npos) r.text.resize(number_end);
        if (ending == 1 && r.text.size() < 240) r.text.resize(240, ' ');
        return r;
    }

private:
    // A comma read as a null value must not be the one that ends the
    // number before it: at the start or after such a comma only.
    static bool null_value_may_follow(const std::string& text) {
        const std::size_t last = text.find_last_not_of(" \t");
        return last == std::string::npos || text[last] == ',';
    }

    std::size_t pick(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng_); }

    std::string digits(std::size_t n) {
        std::string d;
        for (std::size_t k = 0; k < n; ++k) d += static_cast<char>('0' + pick(10));
        return d;
    }

    // [sign] digits [. digits] [exponent]: from one digit to past the
    // exact-integer and 19-digit limits, leading zeros included.
    std::string number() {
        static const char* const signs[] = {"", "", "-", "+"};
        static const char* const letters[] = {"e", "E", "d", "D"};
        std::string t = signs[pick(4)];
        const std::size_t whole = pick(4) == 0 ? pick(23) : pick(6);
        t += digits(whole);
        if (pick(4) != 0) t += "." + digits(pick(4) == 0 ? pick(26) : pick(7));
        if (whole == 0 && t.find_first_of("0123456789") == std::string::npos) t += digits(1 + pick(3));
        if (pick(8) == 0) t += std::string(letters[pick(4)]) + signs[pick(4)] + digits(1 + pick(2));
        return t;
    }

    std::string separator() {
        static const char* const separators[] = {" ", " ", "  ", "\t", " \t ", ",", ", ", " ,", " , ", "\t,"};
        return separators[pick(std::size(separators))];
    }

    // A number spoilt by one character, or a token that is no number.
    std::string bad_token() {
        static const char* const tails[] = {"x", "\r", "e", "E+", ".", "+", ";", "*2"};
        static const char* const others[] = {".", "-", "+.", "e5", "inf", "nan", "--1", "1.2.3", "0x1A", "\r"};
        if (pick(2) == 0) return others[pick(std::size(others))];
        return digits(1 + pick(12)) + "." + digits(pick(4)) + tails[pick(std::size(tails))];
    }

    std::mt19937_64 rng_{20240611};
};

TEST(FreeFormDecimal, GeneratedRecordsReadAsTheRulesAndStrtodGiveThem) {
    GeneratedRecords generator;
    for (int n = 0; n < 20000; ++n) {
        const GeneratedRecords::Record r = generator.next();
        // The record is cut from a longer text that goes on with a digit and
        // blanks, so a read running past its end would take a wrong number.
        const std::string text = r.text + "9 9 9 9 9 9 9 9";
        std::vector<double> values(GeneratedRecords::items, GeneratedRecords::keep);
        const int status = read_list(std::string_view(text).substr(0, r.text.size()), {std::span<double>(values)});
        ASSERT_EQ(status, r.status) << '"' << r.text << '"';
        for (std::size_t k = 0; k < values.size(); ++k) {
            ASSERT_TRUE(same_bits(values[k], r.expected[k]))
                << '"' << r.text << "\" item " << k << ": " << values[k] << " against " << r.expected[k];
        }
    }
}

}  // namespace
}  // namespace qv
