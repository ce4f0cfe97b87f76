// The SVG text put right on its way to the file: hairline marks and
// surface names, whatever pieces cairo hands it in.
#include <gtest/gtest.h>

#include <string>

#include "export/svg_rewriter.h"

namespace qv::ps {
namespace {

const std::string from_cairo =
    "<g id=\"surface17\">\n<path style=\"fill:none;stroke-width:0.000987;stroke:rgb(0%,0%,0%);\" d=\"M 1 2\"/>\n"
    "<use xlink:href=\"#surface17\"/><g id=\"surface23\"/><path style=\"stroke-width:2;\"/></g>\n";
const std::string put_right =
    "<g id=\"surface1\">\n<path style=\"fill:none;stroke-width:1px;vector-effect:non-scaling-stroke;"
    "stroke:rgb(0%,0%,0%);\" d=\"M 1 2\"/>\n<use xlink:href=\"#surface1\"/><g id=\"surface2\"/><path "
    "style=\"stroke-width:2;\"/></g>\n";

TEST(SvgRewriter, HairlinesAndSurfaceNamesWhereverThePiecesAreCut) {
    for (std::size_t cut = 0; cut <= from_cairo.size(); ++cut) {
        SvgRewriter r;
        std::string out;
        r.rewrite(from_cairo.substr(0, cut), out);
        r.rewrite(from_cairo.substr(cut), out);
        r.finish(out);
        ASSERT_EQ(out, put_right) << "cut at " << cut;
    }
    SvgRewriter one_byte_at_a_time;
    std::string out;
    for (char c : from_cairo) one_byte_at_a_time.rewrite(std::string(1, c), out);
    one_byte_at_a_time.finish(out);
    EXPECT_EQ(out, put_right);
}

}  // namespace
}  // namespace qv::ps
