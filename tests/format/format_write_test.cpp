// Records written through format strings: the edge cases of the notation,
// each with its exact expected text.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "format/format.h"
#include "format/io.h"

namespace qv {
namespace {

// Writes one statement to a captured console and returns the text.
class Console {
public:
    Console() { io.capture_console(&out); }
    std::string write(std::string_view format, Items items) {
        qv::write(io.unit(6), Format(format), items);
        io.flush_all();
        return std::exchange(out, {});
    }

    Io io;
    std::string out;
};

TEST(FormatWrite, PromptKeepsCursorOnTheLine) {
    Console c;
    EXPECT_EQ(c.write("(a,2f6.0,a$)", {"x", 130.0, 100.0, "y"}), "x  130.  100.y");
    // The next record continues the prompt's line.
    EXPECT_EQ(c.write("(a)", {"z"}), "z\n");
}

TEST(FormatWrite, IntegerTooWideGivesAsterisks) {
    Console c;
    EXPECT_EQ(c.write("(a,i1,a)", {"n=", 12, "."}), "n=*.\n");
}

TEST(FormatWrite, SlashFirstWritesEmptyLine) {
    Console c;
    EXPECT_EQ(c.write("(/a)", {"text"}), "\ntext\n");
}

TEST(FormatWrite, ItemsRunningOutEndTheRecord) {
    Console c;
    EXPECT_EQ(c.write("(a,1p,9e12.2)", {"v", 12.3, -0.5, 1e-3}), "v    1.23E+01   -5.00E-01    1.00E-03\n");
}

TEST(FormatWrite, ReversionToLastGroupWithTab) {
    Console c;
    std::vector<double> v(25);
    for (int k = 0; k < 25; ++k) v[static_cast<std::size_t>(k)] = k + 1;
    const std::string got = c.write("(a,i3,(t9,10f12.4))", {"label_of_ten", 7, std::span<const double>(v)});
    std::string expected;
    const auto run = [&](int from, int to, std::string head) {
        std::string line = head;
        line.resize(8, ' ');
        for (int k = from; k <= to; ++k) {
            char field[16];
            std::snprintf(field, sizeof field, "%12.4f", static_cast<double>(k));
            line += field;
        }
        expected += line + "\n";
    };
    run(1, 10, "label_of");
    run(11, 20, "");
    run(21, 25, "");
    EXPECT_EQ(got, expected);
}

TEST(FormatWrite, NegativeRoundingToZeroKeepsSign) {
    Console c;
    EXPECT_EQ(c.write("(f8.2)", {-0.001}), "   -0.00\n");
}

}  // namespace
}  // namespace qv
