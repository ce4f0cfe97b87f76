// The background question end to end: answers typed on standard input, the
// console lines of the dialogue, and how the run ends. The fixture table is
// eleven points 0..10 with the spectra 2x + 1 and x^2, so the mesh step is 1
// and every range line can be worked out by hand.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/background_e2e.h"

namespace {

using namespace qv::test;
using namespace qv::test::background;

// Mesh line of the eleven-point table: step 1, then 0, 10 and 10. It is printed after the
// background step, so cases that stop inside the dialogue list it as absent.
const std::string dx_line = "ck_dx     1.000000000    0.000000000   10.000000000   10.000000000";
// Eleven energies and two spectra. The last four numbers belong to the polynomial fit and stay
// zero when none is made.
const std::string no_ranges_line = "ck_ne,nt,mao    11    2    0    0    0    0";
// Printed for an answer that names no method. A blank answer or the end of input means no
// background and gives no warning.
const std::string no_method = "WARNING: no valid background subtraction method was specified";
// Asked once a background has been removed, so its absence shows that the spectra were left as
// they were.
const std::string show_question = "want to see original data ? [N/y] ";

// Range lines of the eleven-point table.
std::string lower(const char* bound, const char* last, int n) {
    char buf[120];
    // n stands twice because the line ends with the points of this range and the running total of
    // fit points, and the lower range comes first. Bounds are passed as text and right-aligned to
    // twelve columns.
    std::snprintf(buf, sizeof buf, "lower energy range backgr       0.0000%12s%12s            %5d%5d", bound, last, n, n);
    return buf;
}
std::string middle(const char* b2, const char* b3, const char* first, const char* last, int nmid, int ndata) {
    char buf[120];
    // nmid counts this range alone, and ndata also includes the lower range, for example 6 and 7
    // for the bounds 1 2 8 9.
    std::snprintf(buf, sizeof buf, "middle energy range backgr%12s%12s%12s%12s%5d%5d", b2, b3, first, last, nmid, ndata);
    return buf;
}
std::string upper(const char* bound, const char* first, int nup, int ndata) {
    char buf[120];
    // The last energy is fixed at 10, so this helper fits just the eleven-point table. ndata is
    // the total over the ranges printed so far.
    std::snprintf(buf, sizeof buf, "upper energy range backgr %12s     10.0000%12s            %5d%5d", bound, first, nup, ndata);
    return buf;
}
// mao is the polynomial order plus one. imid1 and imid2 are the one-based first and last points of
// the middle range, and iup is the first point of the upper one. With bounds 1 2 8 9 the energies
// 2, 7 and 9 are points 3, 8 and 10. Without a middle range both middle numbers are 11, the table
// size.
std::string ranges_line(int mao, int imid1, int imid2, int iup) {
    char buf[80];
    std::snprintf(buf, sizeof buf, "ck_ne,nt,mao    11    2%5d%5d%5d%5d", mao, imid1, imid2, iup);
    return buf;
}

struct DialogueCase {
    const char* name;
    std::string input;
    std::vector<std::string> lines;   // in this order
    std::vector<std::string> absent;  // texts that must not appear
    Ending ending;
};

// Every case is a separate run with its own copy of the table, so no answer or retry count carries
// over. The absent texts may be fragments: "lower energy" rules out that line whatever its bounds.
void run_cases(const std::vector<DialogueCase>& cases, const std::string& table_text = line_and_square()) {
    for (const DialogueCase& c : cases) {
        SCOPED_TRACE(c.name);
        const RunResult run = run_program({.args = {"t.dat"}, .input = c.input, .files = {{"t.dat", table_text}}});
        expect_lines_in_order(console_lines(run), c.lines);
        for (const std::string& text : c.absent) EXPECT_FALSE(mentions(run, text)) << "unexpected: " << text;
        expect_ending(run, c.ending);
    }
}

// The two bounds 2.5 and 7.5: points 0, 1, 2 and 8, 9, 10, no middle range.
const std::vector<std::string> bounds_2_5_and_7_5 = {lower("2.5000", "2.0000", 3), upper("7.5000", "8.0000", 3, 6),
                                                     dx_line, ranges_line(2, 11, 11, 9)};

// Four bounds 1 2 8 9: point 0, points 2..7, points 9 and 10.
std::vector<std::string> bounds_1_2_8_9(int mao) {
    // A range includes its lower bound and excludes its upper one: point 1 is not in the lower
    // range, the middle holds 2 to 7 without 8, and the upper starts at 9 itself. The counts 1, 6
    // and 2 add up to 1, 7 and 9.
    return {lower("1.0000", "0.0000", 1), middle("2.0000", "8.0000", "2.0000", "7.0000", 6, 7),
            upper("9.0000", "9.0000", 2, 9), dx_line, ranges_line(mao, 3, 8, 10)};
}

// The two bounds 2 and 8: points 0, 1 and 8, 9, 10.
const std::vector<std::string> bounds_2_and_8 = {lower("2.0000", "1.0000", 2), upper("8.0000", "8.0000", 3, 5), dx_line,
                                                 ranges_line(2, 11, 11, 9)};

// The L has to be a capital in the first column; "l1" and " L1" are treated like N, and so are
// zero and a negative number. These answers give the warning, but the run still goes on to the
// mesh line and ends normally.
TEST(BackgroundDialogue, NoBackground) {
    run_cases({
        {"blank answer", "\n", {dx_line, no_ranges_line}, {no_method, show_question}, normal_end()},
        {"end of input at the question", "", {dx_line, no_ranges_line}, {no_method, show_question}, normal_end()},
        {"N", "N\n", {no_method, dx_line, no_ranges_line}, {show_question}, normal_end()},
        {"0", "0\n", {no_method, dx_line, no_ranges_line}, {show_question}, normal_end()},
        {"lower-case l", "l1 2 8\n", {no_method, dx_line, no_ranges_line}, {show_question, "lower energy"}, normal_end()},
        {"blank before the L", " L1 2 8\n", {no_method, dx_line, no_ranges_line}, {show_question}, normal_end()},
        {"negative number", "-3 1 2 8 9\n", {no_method, dx_line, no_ranges_line}, {show_question}, normal_end()},
    });
}

TEST(BackgroundDialogue, StraightLineAndQuadratic) {
    // The ck_dyb numbers are the slope, the last value and the first value of a spectrum. For 2x +
    // 1 the slope is (21 - 1) / 10 = 2, and for x^2 it is (100 - 0) / 10 = 10.
    run_cases({
        {"method 1",
         "1\n",
         {"ck_dyb   2.000000E+00   2.100000E+01   1.000000E+00", "ck_dyb   1.000000E+01   1.000000E+02   0.000000E+00",
          dx_line, no_ranges_line},
         {no_method},
         normal_end()},
        {"method 1 with blanks in the number field", "  1\n",
         {"ck_dyb   2.000000E+00   2.100000E+01   1.000000E+00"}, {no_method}, normal_end()},
    });
    // Counterpart of the cases that list the question as absent: here a background was removed, so
    // it must appear. Input ends at this point, which the same input above shows to be a normal
    // end.
    EXPECT_TRUE(mentions(run_program({.args = {"t.dat"}, .input = "1\n", .files = {{"t.dat", line_and_square()}}}),
                         show_question));

    // Twenty-one points 0..20: the nine-point sets are 0..8, 5..13 and
    // 12..20 with mean energies 4, 9 and 16. For 2x + 1 the means are 9, 19
    // and 33; for x^2 they are 204/9, 789/9 and 2364/9, so the slope is
    // 2160/9/12 = 20 and the curvature -990/9 / (14 * 5).
    const std::string twenty_one = table(energies(0, 20), [](double x) { return std::vector<double>{2 * x + 1, x * x}; });
    // After the three mean energies and the three means come the first mean, the slope, the
    // curvature and the curvature's numerator, twice the middle mean less the outer two. For 2x +
    // 1 that is 38 - 9 - 33 = -4, and divided by 2 * 7 * 5 = 70 it gives -0.057143. The slope is
    // (33 - 9) / 12 = 2.
    run_cases({{"method 2",
                "2\n",
                {"ck_rm_2  1    4.0000    9.0000   16.0000     9.000000    19.000000    33.000000     9.000000     "
                 "2.000000    -0.057143    -4.000000",
                 "ck_rm_2  2    4.0000    9.0000   16.0000    22.666667    87.666667   262.666667    22.666667    "
                 "20.000000    -1.571429  -110.000000",
                 "ck_dx     1.000000000    0.000000000   20.000000000   20.000000000",
                 "ck_ne,nt,mao    21    2    0    0    0    0"},
                {no_method},
                normal_end()}},
              twenty_one);
}

// Method 2 needs 12 points: with fewer the middle nine-point set starts at
// h + 1 = ne/2 - 4 <= 1, the same energies as the first set, and the
// curvature would divide by zero.
TEST(BackgroundDialogue, QuadraticNeedsTwelvePoints) {
    const std::string warning = "Warning: background method 2 needs at least 12 points, no background removed";
    // Eleven is the largest size refused. Nine points would fill a single set, but not three
    // different ones.
    for (int n : {9, 11}) {
        char ranges[80];
        std::snprintf(ranges, sizeof ranges, "ck_ne,nt,mao%6d    2    0    0    0    0", n);
        run_cases({{"too few points", "2\n", {warning, ranges}, {"ck_rm_2", show_question},
                    normal_end()}},
                  table(energies(0, n - 1), [](double x) { return std::vector<double>{x, 1.0}; }));
    }

    // Twelve points 0..11: h = 1, the sets are 0..8, 1..9 and 3..11 with
    // mean energies 4, 5 and 7. For x the means are 4, 5, 7: slope 1,
    // curvature (10 - 4 - 7) / (2 * 2 * 1); for the constant 1 all is flat.
    char first[160], second[160];
    // Same layout as the literal lines for 21 points, so the last four numbers are first mean 4,
    // slope 1, curvature -0.25 and numerator -1.
    std::snprintf(first, sizeof first, "ck_rm_2%3d%10.4f%10.4f%10.4f%13.6f%13.6f%13.6f%13.6f%13.6f%13.6f%13.6f", 1, 4.0,
                  5.0, 7.0, 4.0, 5.0, 7.0, 4.0, 1.0, -0.25, -1.0);
    std::snprintf(second, sizeof second, "ck_rm_2%3d%10.4f%10.4f%10.4f%13.6f%13.6f%13.6f%13.6f%13.6f%13.6f%13.6f", 2,
                  4.0, 5.0, 7.0, 1.0, 1.0, 1.0, 1.0, 0.0, 0.0, 0.0);
    // Twelve is the smallest size accepted, so the warning must be absent and both fit lines
    // present.
    run_cases({{"twelve points", "2\n", {first, second}, {warning}, normal_end()}},
              table(energies(0, 11), [](double x) { return std::vector<double>{x, 1.0}; }));

    // Ten points 700 .. 709 eV rising from 1.0 by 0.28: no background is
    // removed, so equi_en holds the table itself.
    std::string ten, mesh;
    for (int k = 0; k < 10; ++k) {
        char line[64];
        std::snprintf(line, sizeof line, "%.1f %.4f\n", 700.0 + k, 1.0 + 0.28 * k);
        ten += line;
        // The expected file is built beside the input from the same numbers. The energies are
        // already evenly spaced by 1, so the mesh points fall on the table points and just the
        // number format changes: 1.28 becomes 1.2800E+00.
        std::snprintf(line, sizeof line, "%12.4f %12.4E\n", 700.0 + k, 1.0 + 0.28 * k);
        mesh += line;
    }
    const RunResult run = run_program({.args = {"t.dat"}, .input = "2\n\n\n", .files = {{"t.dat", ten}}});
    expect_lines_in_order(console_lines(run), {warning});
    EXPECT_FALSE(mentions(run, "ck_rm_2"));
    expect_ending(run, normal_end());
    EXPECT_EQ(run.file("equi_en"), mesh);
}

TEST(BackgroundDialogue, PolynomialRangesAndOrder) {
    // Puts the extra lines in front, because a warning about the order is printed before the range
    // lines.
    auto with = [](std::vector<std::string> lines, std::vector<std::string> more) {
        lines.insert(lines.begin(), more.begin(), more.end());
        return lines;
    };
    // A plain number is taken from the first three columns with blanks ignored. "3  1 2" gives
    // order 3, but "3 700" gives "3 7" and so 37, and "1 500" gives 15; both of these stop the
    // run. Orders 100 and 55 are instead cut back to 40 with a warning, which makes mao 41. With
    // three bounds the third is ignored: 2 and 5 leave points 0, 1 and 5 to 10, eight in all.
    run_cases({
        {"two bounds", "L1 2.5 7.5\n", bounds_2_5_and_7_5, {"middle energy", no_method}, normal_end()},
        {"four bounds", "L5 1 2 8 9\n", bounds_1_2_8_9(6), {}, normal_end()},
        {"two-digit order", "L12 1 2 8 9\n", bounds_1_2_8_9(13), {}, normal_end()},
        {"three bounds use the first two", "L1 2 5 8\n",
         {lower("2.0000", "1.0000", 2), upper("5.0000", "5.0000", 6, 8)}, {"middle energy"}, normal_end()},
        {"plain number, two blanks", "3  1 2 8 9\n", bounds_1_2_8_9(4), {}, normal_end()},
        {"plain three-digit number", "100 1 2 8 9\n",
         with(bounds_1_2_8_9(41), {"Warning: reset to highest allowed order 40"}), {}, normal_end()},
        {"order above 40", "L55 1 2 8 9\n", with(bounds_1_2_8_9(41), {"Warning: reset to highest allowed order 40"}), {},
         normal_end()},
        {"one-digit number, one blank", "3 700 710 720 730\n", {"Error, understood order=       37"}, {dx_line},
         stop_with("maximum order exceeded")},
        {"1 500 is order 15", "1 500\n", {"Error, understood order=       15"}, {"ck_dyb", dx_line},
         stop_with("maximum order exceeded")},
    });
}

TEST(BackgroundDialogue, BoundsAskedSeparately) {
    // Prompt given when the answer has an order but no bounds. It ends in a blank, and the order
    // has a field of one character.
    const std::string prompt5 = "Polynomial background LSQ fit order 5 four energy bounds are needed ";
    auto after = [](std::string first, std::vector<std::string> rest) {
        rest.insert(rest.begin(), first);
        return rest;
    };
    // On a line of their own all four bounds are required, although two are enough behind the
    // order itself. Too few, or an empty line, stop with a message of the program; the end of
    // input at this place ends as a read failure instead. Order 12 does not fit the one-character
    // field and shows as an asterisk, but the fit still uses it, as mao 13 proves.
    run_cases({
        {"L5 alone", "L5\n1 2 8 9\n", after(prompt5, bounds_1_2_8_9(6)), {}, normal_end()},
        {"L12 alone shows an asterisk", "L12\n1 2 8 9\n",
         after("Polynomial background LSQ fit order * four energy bounds are needed ", bounds_1_2_8_9(13)), {},
         normal_end()},
        {"L alone is order 0", "L\n1 2 8 9\n",
         after("Polynomial background LSQ fit order 0 four energy bounds are needed ", bounds_1_2_8_9(1)), {},
         normal_end()},
        {"only two bounds on the line", "L5\n1 2\n", {prompt5}, {"lower energy"}, stop_with("Error 4 energies needed")},
        {"empty bounds line", "L5\n\n", {prompt5}, {"lower energy"}, stop_with("Error 4 energies needed")},
        {"end of input at the bounds", "L5\n", {prompt5}, {"lower energy"}, input_failure()},
    });
}

TEST(BackgroundDialogue, RejectedBoundsAndRetries) {
    // The whole table lies below the first bound 20, so the lower range takes all eleven points.
    // The upper range still counts one point, which brings the total to 12, more than the table
    // holds, before the bounds are rejected.
    const std::vector<std::string> all_below = {
        "lower energy range backgr       0.0000     20.0000     10.0000               11   11",
        "upper energy range backgr      50.0000     10.0000     10.0000                1   12",
        "Energy range for background is not OK      0.0     20.0     10.0     10.0     50.0     10.0", "try again"};
    auto then = [](std::vector<std::string> a, const std::vector<std::string>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    // What the next line must hold depends on what was rejected. After bad bounds it is bounds
    // alone, two being enough, and the order of the first answer is kept: "2 8" still gives mao 2.
    // After an unreadable order it is a complete new answer, and there a plain 1 counts as no
    // method, not as method 1. Both kinds share one count, and the third rejection stops the run
    // with "Error bounds". Input that ends while a retry is awaited stops it with "Error input".
    run_cases({
        {"bounds above the table, then good ones", "L1 20 30 40 50\n2 8\n", then(all_below, bounds_2_and_8), {},
         normal_end()},
        {"bounds out of order, then good ones", "L1 8 2\n2 8\n",
         {"Energy range for background is not OK      0.0      8.0      2.0      2.0      2.0     10.0", "try again",
          lower("2.0000", "1.0000", 2)},
         {},
         normal_end()},
        {"rejected three times", "L1 20 30 40 50\n20 30\n20 30\n", {"try again", "try again"}, {dx_line},
         stop_with("Error bounds")},
        {"end of input after a rejection", "L1 20 30 40 50\n", all_below, {dx_line}, stop_with("Error input")},
        {"unreadable order, then a good answer", "Lx 1 2 8 9\nL1 2 8\n", then({"try again"}, bounds_2_and_8), {},
         normal_end()},
        {"negative order counts as unreadable", "L-1 1 2 8 9\nL1 2 8\n", then({"try again"}, bounds_2_and_8), {},
         normal_end()},
        {"unreadable order three times", "Lx\nLy\nLz\n", {"try again", "try again"}, {dx_line},
         stop_with("Error bounds")},
        {"end of input after an unreadable order", "Lx\n", {"try again"}, {dx_line}, stop_with("Error input")},
        {"a retry answer 1 is no method", "Lx\n1\n", {"try again", no_method, dx_line, no_ranges_line}, {"ck_dyb"},
         normal_end()},
        {"both kinds of retry count together", "Lx\nL1 20 30 40 50\n20 30\n", then({"try again"}, all_below), {dx_line},
         stop_with("Error bounds")},
    });
}

TEST(BackgroundDialogue, NumbersInEveryAcceptedForm) {
    // The forms are compared through the ranges they produce, so each row reuses the lines of a
    // plain answer: 2.5d0 and 0.25e1 are both 2.5, and 75e-1 is 7.5. Commas and tabs are tried in
    // all three places where bounds are read: behind the order, on the separate bounds line and on
    // a retry line.
    run_cases({
        {"comma", "L1 2,8\n", bounds_2_and_8, {}, normal_end()},
        {"comma with blanks and d exponents", "L1 2.5d0 , 7.5D0\n", bounds_2_5_and_7_5, {}, normal_end()},
        {"tab between the bounds", "L1 2\t8\n", bounds_2_and_8, {}, normal_end()},
        {"bounds line with commas, d and tab", "L5\n1d0,2.0D0 , 8\t9\n",
         bounds_1_2_8_9(6), {}, normal_end()},
        {"retry line with a comma", "L1 20 30 40 50\n2,8\n", bounds_2_and_8, {}, normal_end()},
        {"exponent e", "L1 0.25e1 75e-1\n", bounds_2_5_and_7_5, {}, normal_end()},
    });
}

TEST(BackgroundDialogue, TooManyFitPoints) {
    // Six thousand points, so that each range can exceed the fit limit by itself. One spectrum is
    // enough because the limit counts energies.
    const std::string big = table(energies(0, 5999), [](double x) { return std::vector<double>{x}; });
    // The count is checked range by range. Lower and upper print their line before the stop: the
    // bounds 0.5 0.5 0.5 100 leave one lower point, an empty middle and the points 100 to 5999,
    // which is 5900 and 5901 in total. The middle range, here the points 1 to 5899, stops before
    // its line is printed, so the lower line is the last one seen.
    run_cases({{"lower range",
                "L1 5500 5600 5700 5800\n",
                {"lower energy range backgr       0.0000   5500.0000   5499.0000             5500 5500"},
                {"upper energy", "ck_dx"},
                stop_with("ndata")},
               {"upper range",
                "L1 0.5 0.5 0.5 100\n",
                {"upper energy range backgr     100.0000   5999.0000    100.0000             5900 5901"},
                {"ck_dx"},
                stop_with("ndata")},
               {"middle range", "L1 0.5 1 5900 5950\n", {"lower energy range backgr       0.0000      0.5000      0.0000                1    1"},
                {"middle energy", "upper energy", "ck_dx"}, stop_with("ndata")}},
              big);
}

}  // namespace
