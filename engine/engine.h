// quorvane as a library: the program's stages called on a table one piece
// at a time, for a caller that is not the console (the Python module in
// python/ is one). Every function runs the same stage functions as the
// program, so every number is the program's, bit for bit:
//
//     auto table = qv::engine::Table::read("nio-l23-series.dat", "examples");
//     auto mesh = qv::engine::remove_background(table, {"L3 848 860 866 885"});
//     mesh.intensities(2);   // spectrum 2 on the mesh, background removed
//     auto wide = qv::engine::broaden(table, -0.5);  // FWHM 0.5 eV
//
// The console's lines are collected in each result (`console`). A stop of
// the program, or a failure it cannot go on from, is thrown as Stopped
// with its exit status; nothing ends the process and nothing is printed.
// Files are read from and written to the folder given; mesh(), broaden()
// and the rest write no file (the text the stages wrote into the program's
// equi_en and broadened file is kept: mesh_records(), broadened_records()).
//
// Results share no state: calls on several threads at once are safe. The
// work of one call spreads over QUORVANE_THREADS threads like the
// program's.
#pragma once

#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace qv {
struct RunState;
}

namespace qv::engine {

// The most spectra and points a table holds.
inline constexpr int most_spectra = 31;
inline constexpr int most_points = 99999;

// A stop of the program (status 1, after a console line that says why) or
// a failure it cannot go on from (status 2, "quorvane: ..." on standard
// error). what() is the reason in one sentence, in the program's own words
// where it has some ("at least two data points are needed for the energy
// mesh", "too many points for the background fit (5000 at most)");
// console() and errors() all that was written.
class Stopped : public std::runtime_error {
public:
    Stopped(int status, const std::string& message, std::string console, std::string errors)
        : std::runtime_error(message), status_(status), console_(std::move(console)), errors_(std::move(errors)) {}
    int status() const { return status_; }
    const std::string& console() const { return console_; }
    const std::string& errors() const { return errors_; }

private:
    int status_;
    std::string console_;
    std::string errors_;
};

// The run state a result was made in, kept alive by every result that
// shows its arrays.
using State = std::shared_ptr<const RunState>;

// The step figures the reader reports and the mesh is chosen by.
struct Steps {
    double xmin = 0.0;   // energy range
    double xmax = 0.0;
    double dxmin = 0.0;  // smallest and largest step between lines
    double dxmax = 0.0;
};

// A table as the program reads it.
class Table {
public:
    // A kind word ("xas", "xmcd", "rixs", ...) or the name of a table, in
    // `folder` (empty: the working directory), read as the program reads
    // it: the kind's layout, the same limits and the same messages.
    static Table read(const std::string& name, const std::string& folder = "");
    // A directly named table given as numbers: intensities[(j - 1) points
    // + i] is spectrum j at energies[i]. Throws std::invalid_argument for a
    // table the program could not have read: no points, more than
    // most_points, no spectrum or more than most_spectra, a value that is
    // not a finite number.
    static Table from_arrays(std::span<const double> energies, std::span<const double> intensities, int spectra);

    const std::string& kind() const { return kind_; }  // "XAS", ..., "" for a directly named table
    const std::string& name() const { return name_; }  // the table's file name, "" from arrays
    int points() const;
    int spectra() const;  // the columns read (XMCD four, XMLD and XLD two)
    std::span<const double> energies() const;
    std::span<const double> intensities(int spectrum) const;  // 1 .. spectra()
    std::size_t spectrum_stride() const;  // elements from one spectrum to the next
    Steps steps() const;
    const std::string& last_line() const { return last_line_; }  // the reader's "last line" record
    const std::string& console() const { return console_; }
    const State& state() const { return state_; }

private:
    friend Table make_table(State, std::string, std::string, std::string);
    State state_;
    std::string kind_;
    std::string name_;
    std::string last_line_;
    std::string console_;
};

// A Legendre background fit of every spectrum.
struct LegendreFit {
    int order = 0;                                // as it ended (lowered when the data could not carry it)
    std::vector<std::vector<double>> coefficients;  // spectrum by spectrum, degree 0 first
    std::vector<double> chi_square;               // spectrum by spectrum
};

// A background given as numbers: the method and, for a Legendre
// polynomial, its order (0 to 40) and the energy bounds in eV, e1 <= e2 <=
// e3 <= e4: the fit takes the points below e1, from e2 up to e3 and from e4
// on, and leaves out e1..e2 and e3..e4; two bounds e1, e2 stand for e1, e2,
// e2, e2 (no middle range).
struct Background {
    enum class Method { none, line, quadratic, legendre };
    Method method = Method::none;
    int order = 0;
    std::vector<double> bounds;
};

// The spectra on the equidistant mesh, with or without a background
// removed: the values the program writes into equi_en.
class Mesh {
public:
    int points() const;
    int spectra() const;
    std::span<const double> energies() const;
    std::span<const double> intensities(int spectrum) const;  // background removed
    std::span<const double> background(int spectrum) const;   // on the mesh (zeros without one)
    std::span<const float> model(int spectrum) const;          // Legendre: at the table's energies
    std::size_t spectrum_stride() const;
    int table_points() const;  // of model()
    double step() const;       // the mesh step
    bool has_background() const;
    Background::Method method() const;  // the background removed
    const LegendreFit& fit() const { return fit_; }  // empty unless a Legendre background
    const std::string& console() const { return console_; }
    const State& state() const { return state_; }

private:
    friend Mesh make_mesh(State, std::string, std::string);
    friend const std::string& mesh_records(const Mesh&);
    State state_;
    LegendreFit fit_;
    std::string console_;
    std::string records_;  // equi_en as the stage wrote it
};

// The table on the equidistant mesh with the background the dialogue's
// answers choose (a list of lines: {"L5 700 705 720 740"}, {"L5", "700
// 705 720 740"}, {"1"}, {"2"}; none or {"N"} removes none), normalised first
// when asked (the program's second argument "n"). Throws
// std::invalid_argument for a table the program puts on no mesh (a kind's
// table, pspect) and for an answer longer than the dialogue reads there
// (40 characters for the first, the dialogue's own limits for the rest),
// Stopped as the program stops.
Mesh remove_background(const Table& table, const std::vector<std::string>& answers, bool normalize = false);

// The same with the background as numbers: they reach the fit as they are.
// Throws std::invalid_argument for what the dialogue would warn about,
// change or ask again: an order outside 0 to 40, bounds not two or four,
// outside the table's energies or out of order, fewer fit points than
// coefficients, the quadratic on fewer than 12 points.
Mesh remove_background(const Table& table, const Background& background, bool normalize = false);

// The broadened spectra: what the program writes into the broadened file.
class Broadened {
public:
    int points() const;
    int spectra() const;
    std::span<const double> energies() const;
    std::span<const double> intensities(int spectrum) const;
    std::size_t spectrum_stride() const;
    double sigma() const { return sigma_; }
    double fwhm() const { return fwhm_; }
    const std::string& console() const { return console_; }
    const State& state() const { return state_; }

private:
    friend Broadened make_broadened(State, double, double, std::string, std::string);
    friend const std::string& broadened_records(const Broadened&);
    State state_;
    double sigma_ = 0.0;
    double fwhm_ = 0.0;
    std::string console_;
    std::string records_;  // the broadened file as the stage wrote it
};

// Which spectra of a dichroism table are drawn, and so broadened: the
// answers to "show XAS in addition" and (XMCD) "show sum-XAS".
struct Dichroism {
    bool xas = true;
    bool sum = false;
};

// The spectra of the table broadened by a Gaussian, as the plot dialogue
// broadens them: `width` a standard deviation in eV when positive, a full
// width at half maximum when negative, as the program's question takes
// it; normalised first when asked; of a dichroism table the spectra
// `shown` (the dichroism first, then the polarisations and their sum).
// Throws std::invalid_argument for a width of 0 or one too large for the
// table (the program then broadens nothing).
Broadened broaden(const Table& table, double width, bool normalize = false, Dichroism shown = {});
// The spectra of a mesh broadened the same way: the mesh taken as a
// directly named table of its energies and intensities.
Broadened broaden(const Mesh& mesh, double width);

// A check the engine makes while it reads or waits (before each block of
// a file or the console, and when a read or a wait is cut short by a
// signal): it throws to abandon the call, for instance when the user has
// pressed Ctrl-C. Process-wide; none by default.
void set_interrupt_check(void (*check)());

// The files the program writes for results: the text its stage wrote.
const std::string& mesh_records(const Mesh& mesh);            // equi_en
const std::string& broadened_records(const Broadened& wide);  // the broadened file

// A whole run of the program in `folder`: arguments (a kind word or a
// table name, and "n" to normalise), the answers to the dialogue, and the
// figures (empty: none; "pdf", "svg", "png") at `dpi`.
struct RunOutcome {
    int status = 0;
    std::string console;
    std::string errors;
    std::vector<std::string> files;  // written by the run, in name order
    std::string graph;               // graph.ps as the run left it, empty without one
};
RunOutcome run(const std::vector<std::string>& arguments, const std::vector<std::string>& answers,
               const std::string& folder, const std::vector<std::string>& figures = {}, int dpi = 300);

// A figure of a graph (the PostScript text of a graph file) drawn by the
// same export code as the figures of a run: the bytes of its "svg" or its
// "png" at `dpi`. Throws Stopped (status 2) on a failure.
std::string draw_figure(const std::string& graph, const std::string& format, int dpi = 96);

// An existing graph file converted as --convert does (figures "pdf",
// "svg", "png"); returns the files written, throws Stopped (status 2) on a
// failure.
std::vector<std::string> convert(const std::string& graph, const std::vector<std::string>& figures, int dpi = 300);

}  // namespace qv::engine
