// The stand-in fonts map bytes to glyphs through their own encodings, with
// the advance widths the fonts' metric files (AFM, shipped beside them in
// fonts-urw-base35) give for each code: Helvetica's standard encoding
// (quoteright at 39, quoteleft at 96) and Symbol's Greek letters.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <string>

#include "export/fonts.h"

namespace qv::ps {
namespace {

// Code -> width in thousandths of the size, from the "C code ; WX width"
// lines of an AFM file; codes -1 (unencoded glyphs) are left out.
std::map<int, int> afm_widths(const std::string& path) {
    std::map<int, int> widths;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        int code = -1;
        int width = 0;
        if (std::sscanf(line.c_str(), "C %d ; WX %d ;", &code, &width) == 2 && code >= 0) widths[code] = width;
    }
    return widths;
}

void expect_encoding_as_in(Typeface face, const std::string& afm) {
    const std::map<int, int> widths = afm_widths(afm);
    if (widths.empty()) GTEST_SKIP() << afm << " is not installed";
    const FontFace& font = font_face(face);
    for (int code = 0; code < 256; ++code) {
        SCOPED_TRACE(code);
        const auto it = widths.find(code);
        if (it == widths.end()) {
            EXPECT_EQ(font.glyph[static_cast<std::size_t>(code)], 0u);
        } else {
            EXPECT_NE(font.glyph[static_cast<std::size_t>(code)], 0u);
            EXPECT_DOUBLE_EQ(font.advance[static_cast<std::size_t>(code)], it->second / 1000.0);
        }
    }
}

TEST(Fonts, HelveticaIsNimbusSansInTheStandardEncoding) {
    expect_encoding_as_in(Typeface::helvetica, "/usr/share/fonts/type1/urw-base35/NimbusSans-Regular.afm");
    const FontFace& font = font_face(Typeface::helvetica);
    EXPECT_DOUBLE_EQ(font.advance['a'], 0.556);
    EXPECT_DOUBLE_EQ(font.advance['\''], 0.222);  // quoteright, not quotesingle
}

TEST(Fonts, SymbolIsStandardSymbolsInItsOwnEncoding) {
    expect_encoding_as_in(Typeface::symbol, "/usr/share/fonts/type1/urw-base35/StandardSymbolsPS.afm");
    EXPECT_DOUBLE_EQ(font_face(Typeface::symbol).advance['a'], 0.631);  // alpha
}

}  // namespace
}  // namespace qv::ps
