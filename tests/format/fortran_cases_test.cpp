// Numeric editing checked against a table of cases written by gfortran
// (tools/format_oracle). Cases where this program's decisions differ from
// gfortran carry the hand-derived text and a note instead.
#include <gtest/gtest.h>

#include <charconv>
#include <fstream>
#include <string>
#include <vector>

#include "format/format.h"
#include "format/io.h"

namespace qv {
namespace {

// Replays a table of formatting cases through Format and the console unit and compares the
// captured text with the text the table expects. load_cases turns each line that is neither empty
// nor a # comment into a Case, and write_case chooses the item type from the kind letter. The
// cases share one Io and one console string, so write_case has to leave that string empty for the
// next case.
struct Case {
    std::string line;
    char kind;
    std::string format;
    std::vector<std::string> values;
    std::string expected;
};

// Empty parts are kept, so field numbers stay fixed: "a||b" gives "a", "" and "b", and a string
// without the separator comes back as one part.
std::vector<std::string> split(const std::string& s, char sep) {
    std::vector<std::string> parts;
    std::size_t from = 0;
    for (std::size_t at; (at = s.find(sep, from)) != std::string::npos; from = at + 1) parts.push_back(s.substr(from, at - from));
    parts.push_back(s.substr(from));
    return parts;
}

std::string unescape_records(const std::string& s) {
    std::string out;
    for (std::size_t k = 0; k < s.size(); ++k) {
        if (s[k] == '\\' && k + 1 < s.size() && s[k + 1] == 'n') {
            out += '\n';
            ++k;
        } else {
            out += s[k];
        }
    }
    return out;
}

std::vector<Case> load_cases() {
    std::ifstream in(QUORVANE_SOURCE_DIR "/tests/format/fortran_cases.txt");
    std::vector<Case> cases;
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') continue;
        const auto f = split(line, '|');
        // Using at() makes a line with too few fields throw here. The split knows no quoting, so
        // no field may hold a | of its own.
        Case c{line, f.at(0).at(0), f.at(2), {}, {}};
        for (const auto& v : split(f.at(3), ' '))
            if (!v.empty()) c.values.push_back(v);
        const std::string& bracketed = f.at(4);
        // Drops the enclosing pair of characters, which lets blanks at either end of the text
        // count, and adds the newline that ends the last record: "[  5]" becomes "  5" and a
        // newline.
        c.expected = unescape_records(bracketed.substr(1, bracketed.size() - 2)) + "\n";
        cases.push_back(c);
    }
    return cases;
}

template <typename T>
std::vector<T> parse_numbers(const std::vector<std::string>& texts) {
    std::vector<T> out;
    for (const auto& t : texts) {
        T v{};
        // Parses straight to T, so a float is rounded once and not first through double.
        std::from_chars(t.data(), t.data() + t.size(), v);
        out.push_back(v);
    }
    return out;
}

std::string write_case(Io& io, std::string& console, const Case& c) {
    const Format format(c.format);
    switch (c.kind) {
        case 'd': {
            const auto v = parse_numbers<double>(c.values);
            write(io.unit(6), format, {std::span<const double>(v)});
            break;
        }
        case 's': {
            const auto v = parse_numbers<float>(c.values);
            write(io.unit(6), format, {std::span<const float>(v)});
            break;
        }
        case 'i': {
            const auto v = parse_numbers<int>(c.values);
            write(io.unit(6), format, {std::span<const int>(v)});
            break;
        }
        case 'l':
            // Logicals are scalar items; the fixture has at most three.
            if (c.values.size() == 1) write(io.unit(6), format, {c.values[0] == "T"});
            if (c.values.size() == 2) write(io.unit(6), format, {c.values[0] == "T", c.values[1] == "T"});
            if (c.values.size() == 3)
                write(io.unit(6), format, {c.values[0] == "T", c.values[1] == "T", c.values[2] == "T"});
            break;
    }
    io.flush_all();
    // Hands over the text and empties the capture in one step; without that the next case would
    // also see this one's output.
    return std::exchange(console, {});
}

TEST(FortranOracle, EveryCaseMatches) {
    const std::vector<Case> cases = load_cases();
    // A table that cannot be opened yields no cases, and the loop below would then pass without
    // checking anything.
    ASSERT_GT(cases.size(), 100u);
    std::string console;
    Io io;
    io.capture_console(&console);
    for (const Case& c : cases) EXPECT_EQ(write_case(io, console, c), c.expected) << c.line;
}

}  // namespace
}  // namespace qv
