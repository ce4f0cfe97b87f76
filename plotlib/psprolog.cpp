// Opens graph.ps and writes the PostScript header: the bounding box and the
// short procedure names that every later record uses.
#include <array>
#include <string_view>

#include "format/format.h"
#include "plotlib/float_int.h"
#include "plotlib/graph.h"

namespace qv {

namespace {

// The second text of the %%Creator record. It follows the first one with nothing put between them,
// so the two blanks that end the first text are the gap.
constexpr std::string_view notice = "quorvane spectrum graph";

// Procedure definitions written one per record between the box line and the
// circle procedures.
constexpr std::array<std::string_view, 16> short_names = {
    "/c { 0 360 arc } def % x y r",
    "/f {fill} def",
    "/l {lineto} def",
    "/m {moveto} def",
    "/n {newpath} def",
    "/r {rmoveto} def",
    "/rl {rlineto} def",
    "/s {show} def",
    "/t {translate} def",
    "/sc {setrgbcolor} def",
    "/st {stroke} def",
    "/sf {sc f} def",
    "/ls {l stroke} def",
    "/lf {l f} def",
    "/gs {gsave} def",
    "/gr {grestore} def",
};

// All three build on c and sf from the table above. c0 takes only x and y from the stack and
// pushes its own radius of 1.20, while cr and cb expect x, y and r.
constexpr std::array<std::string_view, 3> circle_names = {
    "/c0  { 1.20 c .0 .0 .0 sf} def % x y ",
    "/cr  { c 0.8 0.0 0.0 sf} def % x y r",
    "/cb  { c 0.0 0.2 1.0 sf} def % x y r",
};

}  // namespace

// Reads the frame, scales and origin in bgraph and the lower corner in bbox, so these must be set
// before the call. Later records go to the unit that out_ is given here.
void Graph::psprolog(int lbsize, float flw, float slw) {
    static const Format text_only("(a)");
    static const Format two_texts("(a,a)");
    static const Format box_line("(a,4i5,a)");
    static const Format line_width("(a,f5.2,a)");
    static const Format font("(a,i5,a)");
    static const Format blank_then_text("(/a)");

    bgraph.lun = channel;
    io_.open(bgraph.lun, "graph.ps", OpenStatus::unknown);
    out_ = &io_.unit(bgraph.lun);

    // The upper corner of the frame in points, plus 8 to the right and 12 above. A frame 10 units
    // wide at xfac 40 with xorg 50 gives 400 + 50 + 8 = 458. The same corner is kept in cutxy.
    const int urx = truncated((bgraph.xhi - bgraph.xlo) * bgraph.xfac + bgraph.xorg + 8.0f);
    const int ury = truncated((bgraph.yhi - bgraph.ylo) * bgraph.yfac + bgraph.yorg + 12.0f);
    cutxy.cutx = static_cast<float>(urx);
    cutxy.cuty = static_cast<float>(ury);

    Unit& ps = out();
    write(ps, text_only, {"%!PS-Adobe-3.0"});
    write(ps, two_texts, {"%%Creator: morlinde 15.9  ", notice});
    write(ps, box_line, {"%%BoundingBox:", bbox.llx, bbox.lly, urx, ury});
    write(ps, text_only, {});
    for (std::string_view name : short_names) write(ps, text_only, {name});
    for (std::string_view name : circle_names) write(ps, two_texts, {name});
    write(ps, text_only, {"/lw {setlinewidth} def"});
    write(ps, line_width, {"/flw {", flw, " lw} def"});
    write(ps, line_width, {"/slw {", slw, " lw} def"});
    // The five-column integer also separates the size from findfont: 14 is written as three blanks
    // and the digits. A size of five digits would run into the name.
    write(ps, font, {"/LbFnt {/Helvetica findfont", lbsize, " scalefont setfont} def"});
    write(ps, font, {"/SFnt {/Helvetica findfont", 14, " scalefont setfont} def"});
    write(ps, font, {"/BFnt {/Helvetica findfont", 24, " scalefont setfont} def"});
    write(ps, font, {"/GFnt {/Symbol findfont", lbsize, " scalefont setfont} def"});
    write(ps, blank_then_text, {"LbFnt flw"});
    // Saves the state with the label font and line width just set, so that a matching gr returns
    // to it.
    write(ps, text_only, {" gs"});
}

}  // namespace qv
