// The state of one run of the program: the spectrum arrays with their fixed
// capacities, the shared fit record and the scalars that the stages hand on
// to each other. One instance lives for the whole run; every stage function
// takes it by reference.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <string>

#include "export/figures.h"
#include "format/io.h"
#include "format/text.h"
#include "machinery/zero_array.h"
#include "state/table_name.h"

namespace qv {

inline constexpr int max_points = 100000;
inline constexpr int max_spectra = 31;
inline constexpr int max_fit_points = 5000;
inline constexpr int max_coefficients = 41;
inline constexpr int console_channel = 6;

// Record shared by the driver and the least-squares numerics.
struct FitData {
    double ee = 0.0;     // current energy
    double e0 = 0.0;     // previous energy
    double dx = 0.0;     // energy step; the mesh step once chosen
    double dxmin = 0.0;  // smallest step found
    double dxmax = 0.0;  // largest step found
    double xmin = 100000.0;  // energy range; also the Legendre mapping interval
    double xmax = -10.0;
    Text<30> version{"quorvane vers 231007_QZ"};
};

// Everything of a run but its arrays: the arguments, the shared fit
// record and the scalars the stages hand on to each other. Plain values,
// so that a run can begin from where another left off (see engine.h).
struct RunValues {
    int argc = 0;
    char** argv = nullptr;
    FigureRequest figures;  // written beside graph.ps after a complete run

    FitData fit;

    // --- start of the run ---
    TableName file;
    Text<4> normalize;
    Text<4> kind;
    Text<30> command;
    bool skiphead = false;
    bool generic = false;

    // --- table reader ---
    int ne = 1;
    int nt = 1;
    Text<240> line;
    int ios = 0;
    std::array<double, max_spectra> ycmax = filled(-10.0);
    double ymin = 10.0;
    double ymax = 0.0;
    std::array<double, max_spectra> sumsq{};
    int nblock = 0;
    int ixmin = 0;

    // --- mesh ---
    int nmesh = 0;
    double step = 0.0;

    // --- background removal ---
    Text<40> answer;
    int iorder = 0;
    int ios2 = 0;
    int ntry = 0;
    bool meth1 = false;
    bool meth2 = false;
    bool methl = false;
    bool showorig = true;
    bool negwarn = false;
    bool negerr = false;
    std::array<double, max_spectra> dyb{};
    std::array<double, max_spectra> ylow{};
    std::array<double, max_spectra> curv{};
    std::array<double, 3> xav{};
    std::array<double, 4> eb{};
    int mao = 0;
    int nlow = 0;
    int nmid = 0;
    int nup = 0;
    int ndata = 0;
    int imid1 = 0;
    int imid2 = 0;
    int iup = 0;
    std::array<double, max_coefficients * max_coefficients> vsvd{};
    std::array<double, max_coefficients> wsvd{};
    std::array<double, max_coefficients * max_spectra> coef{};  // (41, 31), column j for spectrum j
    std::array<int, max_spectra> coef_count{};  // coefficients of spectrum j's final fit (mao as it ended)
    double chisq = 0.0;
    std::array<double, max_spectra> chisq_of{};  // chi-square of spectrum j's final fit
    // Covariance of the latest fit (leading dimension mao). Kept apart from
    // uwk, which holds the decomposition shared by the fits of all spectra.
    std::array<double, max_coefficients * max_coefficients> cvm{};
    // The mesh energies (xmesh), the mesh intensities with the background
    // removed (yi, also when the spectra as read are drawn) and the
    // background (ybm) are kept, for a caller that wants them; the program
    // keeps only what it draws.
    bool keep_mesh = false;

    // --- plot options and broadening ---
    float wframe = 130.0f;
    float hframe = 100.0f;
    double yoff = 0.0;
    double ymarg = 0.0;
    double val1 = 0.0;
    double val2 = 0.0;

private:
    static std::array<double, max_spectra> filled(double v) {
        std::array<double, max_spectra> a{};
        a.fill(v);
        return a;
    }
};

// How many points and spectra the arrays of a run state hold. A run has
// the program's full capacity; a state that only keeps the results of a
// run (see engine.h) holds just what they fill.
struct Capacity {
    std::size_t points = max_points;
    std::size_t spectra = max_spectra;
};

struct RunState : RunValues {
    RunState(int argc_, char** argv_, Io& io_, Capacity c = {})
        : io(io_), x(c.points), y(c.points, c.spectra), xs(c.points), z(c.points), yi(c.points, c.spectra),
          xmesh(c.points), ybm(c.points, c.spectra), ys(c.points), yb(c.points, c.spectra),
          xda(std::min<std::size_t>(c.points, max_fit_points)), yda(xda.size()), sigf(xda.size()),
          uwk(c.points * max_coefficients), g(c.points), zb(c.points, c.spectra) {
        argc = argc_;
        argv = argv_;
    }

    Io& io;
    // Channel 6, the console every stage writes its lines to.
    Unit& console() { return io.unit(console_channel); }

    // --- spectrum arrays, indexed from 1 ---
    ZeroArray<double> x;      // table energies
    ZeroMatrix<double> y;     // intensities as read
    ZeroArray<float> xs;      // plot abscissae
    ZeroArray<double> z;      // RIXS second energy; broadening work
    ZeroMatrix<double> yi;    // mesh intensities, background removed (mesh shown)
    ZeroArray<double> xmesh;  // mesh energies, as equi_en has them (mesh shown)
    ZeroMatrix<double> ybm;   // mesh background (keep_mesh)
    ZeroArray<float> ys;      // ordinates of the curve being drawn
    ZeroMatrix<float> yb;     // background models for drawing
    ZeroArray<double> xda;    // background-fit points
    ZeroArray<double> yda;
    ZeroArray<double> sigf;
    ZeroArray<double> uwk;    // fit work matrix
    ZeroArray<double> g;      // Gaussian kernel
    ZeroMatrix<double> zb;    // spectra broadened by energy
};

}  // namespace qv
