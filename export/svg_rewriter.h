// What cairo writes into an SVG figure, put right on its way to the file:
//  - a line of width 0 (drawn with a mark width, as cairo draws no line of
//    width 0) becomes a hairline, one CSS pixel that does not scale;
//  - cairo names its surfaces by a counter of the whole process
//    ("surface17"); they are numbered by their first appearance instead, so
//    that a graph gives the same figure however many were made before in
//    the same process.
// The text comes in pieces that may cut a word in two: the end of a piece
// waits for the next.
#pragma once

#include <map>
#include <string>
#include <string_view>

namespace qv::ps {

// The width that marks a hairline, and how cairo writes it.
inline constexpr double svg_hairline_mark = 0.000987;

class SvgRewriter {
public:
    // Appends to `out` the text of the piece that is ready.
    void rewrite(std::string_view piece, std::string& out);
    // Appends to `out` the text still held back, at the end of the figure.
    void finish(std::string& out);

private:
    void scan(bool all, std::string& out);

    std::string pending_;
    std::map<std::string, int, std::less<>> surfaces_;
};

}  // namespace qv::ps
