/*
 * Runs the program's stages inside the calling process and hands the results out as Table, Mesh,
 * Broadened and RunOutcome values. Each run gets its own Session, which feeds prepared answers as
 * console input, collects what is printed and turns a stop into a Stopped exception; run() alone
 * reports the status in its outcome instead. Results hold a compact copy of the run state made by
 * keep(), and later operations on a table start a new session from that copy through session_on(),
 * so the table itself stays unchanged. The figure functions work on graph files directly, without
 * a session.
 */
#include "engine/engine.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string_view>

#include "engine/stages.h"
#include "export/figures.h"
#include "format/io.h"
#include "graph/plot.h"
#include "spectra/broadening.h"
#include "spectra/spectra.h"
#include "state/run_state.h"
#include "table/reader.h"
#include "table/table_kind.h"

namespace qv::engine {

namespace {

// The lines of a text, without their line feeds, blank ones left out.
std::vector<std::string_view> lines_of(std::string_view text) {
    // The views point into the caller's text, which must outlive them. A last line without a line
    // feed is taken too.
    std::vector<std::string_view> lines;
    for (std::size_t at = 0; at < text.size();) {
        std::size_t end = text.find('\n', at);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = text.substr(at, end - at);
        if (line.find_first_not_of(' ') != std::string_view::npos) lines.push_back(line);
        at = end + 1;
    }
    return lines;
}

// A line as a sentence: runs of blanks (the padding of fixed-length
// names) made one, the ends trimmed.
std::string sentence(std::string_view line) {
    // A blank is added only after a character that is not one, so leading blanks never enter and
    // at most one is left at the end: "  a   b " becomes "a b".
    std::string s;
    for (char c : line)
        if (c != ' ' || (!s.empty() && s.back() != ' ')) s += c;
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

// The console's own explanation: its last line that begins with "Error",
// without that word.
std::string console_error(std::string_view console) {
    const std::vector<std::string_view> lines = lines_of(console);
    // Searched from the end, so the latest error wins when the console holds several.
    for (auto line = lines.rbegin(); line != lines.rend(); ++line) {
        std::string_view l = *line;
        if (!l.starts_with("Error")) continue;
        // Takes off the five letters of "Error"; the loop below then drops the separators, so
        // "Error: no  table" gives "no table".
        l.remove_prefix(5);
        while (!l.empty() && (l.front() == ':' || l.front() == ',' || l.front() == '-' || l.front() == ' '))
            l.remove_prefix(1);
        return sentence(l);
    }
    // The empty text tells stop_reason to fall back on the stop text itself.
    return "";
}

// Why the run stopped, in one sentence: the program's own words where it
// has some, for the stops whose text is a code word the reason it stands
// for.
std::string stop_reason(int status, const std::string& console, const std::string& errors) {
    // The last line on standard error that is not blank is the stop text. The views point into
    // errors and console, so results are copied into strings before returning.
    const std::vector<std::string_view> said = lines_of(errors);
    std::string_view stop = said.empty() ? std::string_view() : said.back();
    // Status 2 comes with a message already in words; only the ten characters of the "quorvane: "
    // prefix are cut.
    if (status == 2) return stop.starts_with("quorvane: ") ? std::string(stop.substr(10)) : std::string(stop);
    // Without this prefix the rest can be compared with the bare code words in the table below.
    if (stop.starts_with("STOP ")) stop.remove_prefix(5);
    const std::vector<std::string_view> lines = lines_of(console);
    // The stop "Error bounds" has two causes, and only the last console line tells them apart.
    const bool bounds_refused =
        !lines.empty() && lines.back().starts_with("Energy range for background is not OK");
    static const struct {
        std::string_view stop;
        std::string_view reason;
    } reasons[] = {
        {"ndata", "too many points for the background fit (5000 at most)"},
        {"Error input", "the console's input ended where the background dialogue asked again"},
        {"Error 4 energies needed", "four energy bounds are needed for the background fit"},
        {"maximum order exceeded", "maximum order exceeded: the background's order has at most two digits"},
        {"error no convergence", "no convergence in 30 iterations of the singular value decomposition"},
        {"ck_rv1(nmax)", "too many coefficients for the singular value decomposition"},
        {"ck_tmp(nmax)", "too many coefficients for the singular value decomposition"},
        {"psline", "a curve needs at least two points"},
    };
    // The whole stop text must match; a longer text that merely begins with a code word goes on to
    // the fallbacks below.
    for (const auto& r : reasons)
        if (stop == r.stop) return std::string(r.reason);
    if (stop == "Error bounds")
        return bounds_refused ? "the energy range for the background is not OK, for the third time"
                              : "the order of the background could not be read, for the third time";
    // Fallbacks in order: the console's own error line, the raw stop text, and last the bare
    // status, so the reason is never empty here.
    std::string reason = console_error(console);
    if (reason.empty()) reason = std::string(stop);
    if (reason.empty()) reason = "the program stopped (status " + std::to_string(status) + ")";
    return reason;
}

}  // namespace

// A run inside this process: its console and standard error collected, its
// answers as its console input, its end thrown (RunEnd) instead of ending
// the process, and its run state. The strings are declared before the Io,
// which flushes into them when it goes.
struct Session {
    std::string console;
    std::string errors;
    std::string input;
    std::vector<std::string> arguments;
    // Points into the strings of arguments, so that vector must not change once this is filled.
    std::vector<char*> argv;
    // Members are constructed in the order declared, so the strings, argv and io all exist before
    // state, which is built from them.
    Io io;
    RunState state;

    // The program name goes in front of the arguments, hence the count of args.size() + 1.
    Session(const std::vector<std::string>& args, const std::string& folder, const std::vector<std::string>& answers,
            Capacity capacity = {})
        : arguments(with_program(args)), argv(pointers(arguments)),
          state(static_cast<int>(args.size()) + 1, argv.data(), io, capacity) {
        io.capture_console(&console);
        io.capture_errors(&errors);
        io.set_exit_handler(&Io::throw_run_end);
        io.set_folder(folder);
        // Each answer becomes one console line, an empty answer an empty line. The text is
        // complete before it is handed to io.
        for (const std::string& a : answers) input += a + "\n";
        io.console_input(input);
    }

    // The console so far.
    const std::string& said() {
        // Output may still sit in the buffers of io, so the console text is complete only after
        // this flush; read it through here.
        io.flush_all();
        return console;
    }

    // The stop as an exception with its reason.
    [[noreturn]] void stopped(int status) {
        // Flushed first, so that the reason and the exception's texts include the last lines
        // printed.
        said();
        throw Stopped(status, stop_reason(status, console, errors), console, errors);
    }

    // Runs stages; a stop comes out as Stopped.
    template <typename Stages>
    void guarded(Stages&& stages) {
        // Only RunEnd is translated. Other exceptions, such as std::invalid_argument, pass through
        // unchanged.
        try {
            stages(state);
        } catch (const RunEnd& end) {
            stopped(end.status);
        }
    }

private:
    static std::vector<std::string> with_program(const std::vector<std::string>& args) {
        std::vector<std::string> all{"quorvane"};
        all.insert(all.end(), args.begin(), args.end());
        return all;
    }
    // Builds an argv as main would get it: writable character pointers closed by a null pointer.
    // They stay valid only while args keeps its strings in place.
    static std::vector<char*> pointers(std::vector<std::string>& args) {
        std::vector<char*> p;
        for (std::string& a : args) p.push_back(a.data());
        p.push_back(nullptr);
        return p;
    }
};

namespace {

// Copies as many elements as both arrays have, so a compact target takes just the leading part.
template <typename T>
void copy_rows(const ZeroArray<T>& from, ZeroArray<T>& to) {
    std::copy_n(from.data(), std::min(from.size(), to.size()), to.data());
}

// Goes column by column because the two matrices may differ in rows, which shifts where each
// column starts. The source must have at least the rows and columns of the target, as nothing is
// clamped here.
template <typename T>
void copy_rows(const ZeroMatrix<T>& from, ZeroMatrix<T>& to) {
    for (std::size_t j = 1; j <= to.cols(); ++j) std::copy_n(&from(1, j), to.rows(), &to(1, j));
}

// What a result shows: the table's arrays (energies, intensities and the
// RIXS second energy) or the mesh's (energies, intensities, background and
// the drawn model).
enum class Shown { table, mesh };

// The result's state: the values of the run and the rows and spectra of
// the arrays the result shows, in arrays just that large (the run's own
// have the program's full capacity), so that what a result keeps grows
// with its table.
State keep(const std::shared_ptr<Session>& run, Shown shown) {
    const RunState& from = run->state;
    // Some kinds fill a number of columns other than nt, so the larger of the two is kept.
    const int columns = std::max(from.nt, filled_columns(table_kind(from.kind), from.nt));
    // Rows must suffice for table and mesh alike, since yb has one per table energy and yi one per
    // mesh energy: 200 table points and 500 mesh points give 500 rows. The lower bound of 1 keeps
    // the arrays from being empty.
    const Capacity held{static_cast<std::size_t>(std::max({from.ne, from.nmesh, 1})),
                        static_cast<std::size_t>(std::clamp(columns, 1, max_spectra))};
    auto kept = std::make_shared<Session>(std::vector<std::string>{}, "", std::vector<std::string>{}, held);
    RunState& to = kept->state;
    // Saved because the assignment below overwrites them with the other run's values, whose argv
    // points into strings that go away with that session.
    const int argc = to.argc;
    char** argv = to.argv;
    // Assigns only the RunValues part of the state; the arrays, which differ in size, are copied
    // separately below.
    static_cast<RunValues&>(to) = static_cast<const RunValues&>(from);
    to.argc = argc;
    to.argv = argv;
    if (shown == Shown::table) {
        copy_rows(from.x, to.x);
        copy_rows(from.y, to.y);
        copy_rows(from.z, to.z);
    } else {
        copy_rows(from.xmesh, to.xmesh);
        copy_rows(from.yi, to.yi);
        copy_rows(from.ybm, to.ybm);
        copy_rows(from.yb, to.yb);
    }
    // This pointer leads to the run state but shares ownership of the whole kept session, so the
    // io and strings the state was built with live as long as the result does.
    return State(kept, &kept->state);
}

std::string trimmed(std::string_view s) {
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    return std::string(s);
}

// The line of the console that begins with `start`, without its line feed.
std::string console_line(const std::string& console, std::string_view start) {
    // The first matching line wins; the result is empty when no line matches.
    for (std::size_t at = 0; at < console.size();) {
        std::size_t end = console.find('\n', at);
        if (end == std::string::npos) end = console.size();
        if (std::string_view(console).substr(at, end - at).starts_with(start)) return console.substr(at, end - at);
        at = end + 1;
    }
    return "";
}

// A new session that begins where the table's reading left off: the
// values of the run and the rows of the arrays that hold the table.
std::shared_ptr<Session> session_on(const Table& table, const std::vector<std::string>& answers, bool normalize) {
    // A table made from arrays has no name, so the word "arrays" takes its place as the argument.
    auto session = std::make_shared<Session>(std::vector<std::string>{table.name().empty() ? "arrays" : table.name()},
                                             "", answers);
    // mesh_with and broaden later fetch the records of this session with take_kept_file.
    session->io.keep_replaced_files();
    RunState& to = session->state;
    const RunState& from = *table.state();
    // As in keep(), the session's own argument count and pointers are put back after the values
    // are copied.
    const int argc = to.argc;
    char** argv = to.argv;
    static_cast<RunValues&>(to) = static_cast<const RunValues&>(from);
    to.argc = argc;
    to.argv = argv;
    // Set after the copy, which would otherwise bring back the switch of the run that read the
    // table.
    to.normalize = normalize ? "n" : "";
    const auto ne = static_cast<std::size_t>(from.ne);
    std::copy_n(&from.x(1), ne, &to.x(1));
    std::copy_n(&from.z(1), ne, &to.z(1));
    // Columns are addressed one at a time because the table's compact matrix and the session's
    // full-size one have different strides. The filled columns are copied, which need not be nt of
    // them.
    const int columns = filled_columns(table_kind(from.kind), from.nt);
    for (int j = 1; j <= columns; ++j) std::copy_n(&from.y(1, j), ne, &to.y(1, j));
    return session;
}

// Spectra count from 1, and j is not checked here. The span is a view into m and ends with it.
std::span<const double> column(const ZeroMatrix<double>& m, int j, int rows) {
    return {&m(1, j), static_cast<std::size_t>(rows)};
}

// The bytes of a file; empty when it cannot be read.
std::string contents_of(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A folder of its own under TMPDIR (or /tmp), removed with what it holds.
struct ScratchFolder {
    std::string path;
    ScratchFolder() {
        const char* tmp = std::getenv("TMPDIR");
        // An empty TMPDIR counts as unset. mkdtemp replaces the six X in place, which is why the
        // pattern is a writable string.
        std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/quorvane-figure-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr)
            throw Stopped(2, "cannot make a folder for the figure: " + std::string(std::strerror(errno)), "", "");
        path = pattern;
    }
    ~ScratchFolder() {
        // The overload with an error code does not throw on a failed removal, which matters in a
        // destructor that may run while another exception is on its way.
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    // Not copyable, since two owners would each remove the same folder.
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
};

// Turns format names into a request and throws std::invalid_argument for an unknown name or a
// resolution out of range. The resolution is checked even when no PNG is asked for.
FigureRequest request(const std::vector<std::string>& figures, int dpi) {
    FigureRequest r;
    r.dpi = dpi;
    for (const std::string& f : figures)
        if (!r.select(f)) throw std::invalid_argument("unknown figure format '" + f + "' (pdf, svg and png are known)");
    if (dpi < min_dpi || dpi > max_dpi)
        throw std::invalid_argument("dpi must be a whole number from " + std::to_string(min_dpi) + " to " +
                                    std::to_string(max_dpi));
    return r;
}

// The files a run wrote that are there after it, in name order: those of
// its channels, the copy of the graph its shell command made (an old one
// is removed when the run starts) and the figures.
std::vector<std::string> files_written(const Session& session, const FigureRequest& figures) {
    const Io& io = session.io;
    std::vector<std::string> names = io.written();
    // The graph's copy is made by a shell command and not through a channel, so its name is
    // recognised from the end of that command.
    for (const char* copy : {"gxas.eps", "grix.eps"})
        if (session.state.command.trimmed().ends_with(copy)) names.emplace_back(copy);
    if (figures.any())
        for (const std::string& f : figure_names("graph.ps", figures)) names.push_back(f);
    // The names so far are candidates; a run that stopped early may not have made them all, so
    // only existing files stay.
    std::vector<std::string> there;
    for (const std::string& n : names)
        if (io.exists(n)) there.push_back(n);
    // Sorting comes before unique, which drops only neighbouring duplicates.
    std::sort(there.begin(), there.end());
    there.erase(std::unique(there.begin(), there.end()), there.end());
    return there;
}

}  // namespace

Table make_table(State state, std::string name, std::string console, std::string last_line) {
    Table t;
    // Read through state before the pointer is moved away two lines further down.
    t.kind_ = trimmed(state->kind.view());
    t.name_ = std::move(name);
    t.state_ = std::move(state);
    t.console_ = std::move(console);
    t.last_line_ = std::move(last_line);
    return t;
}

Table Table::read(const std::string& name, const std::string& folder) {
    // The name is the session's only argument and there are no answers, as reading a table asks
    // nothing of the caller.
    auto session = std::make_shared<Session>(std::vector<std::string>{name}, folder, std::vector<std::string>{});
    session->guarded([](RunState& s) {
        open_table_only(s);
        read_table(s);
    });
    const std::string console = session->said();
    const std::string file(session->state.file.trimmed());
    // Only the compact copy goes into the table; the full-size session is released on return.
    return make_table(keep(session, Shown::table), file, console, console_line(console, "last line"));
}

// Intensities come spectrum after spectrum: with 3 points and 2 spectra there are 6 values, and
// the second spectrum starts at index 3. Arguments that do not fit throw std::invalid_argument
// before a session is made.
Table Table::from_arrays(std::span<const double> energies, std::span<const double> intensities, int spectra) {
    const std::size_t points = energies.size();
    if (points == 0) throw std::invalid_argument("a table needs at least one point");
    if (points > static_cast<std::size_t>(most_points))
        throw std::invalid_argument("a table holds at most " + std::to_string(most_points) + " points, not " +
                                    std::to_string(points));
    if (spectra < 1 || spectra > most_spectra)
        throw std::invalid_argument("a table holds 1 to " + std::to_string(most_spectra) + " spectra, not " +
                                    std::to_string(spectra));
    if (intensities.size() != points * static_cast<std::size_t>(spectra))
        throw std::invalid_argument("the intensities do not match the energies and the number of spectra");
    // Refuses infinities and NaN in both arrays before the reader sees them.
    const auto finite = [](double v) { return std::isfinite(v); };
    if (!std::all_of(energies.begin(), energies.end(), finite) || !std::all_of(intensities.begin(), intensities.end(), finite))
        throw std::invalid_argument("the table holds a value that is not a finite number");
    auto session = std::make_shared<Session>(std::vector<std::string>{"arrays"}, "", std::vector<std::string>{});
    session->state.file = "arrays";
    session->guarded([&](RunState& s) { read_arrays(s, energies, intensities, spectra); });
    const std::string console = session->said();
    // The name stays empty, which is how session_on recognises a table that came from arrays.
    return make_table(keep(session, Shown::table), "", console, console_line(console, "last line"));
}

int Table::points() const { return state_->ne; }
// Counts the columns the kind fills, which may differ from nt.
int Table::spectra() const { return filled_columns(table_kind(state_->kind), state_->nt); }
// This view and those of the intensities point into the shared state and stay valid only while
// something still holds that state.
std::span<const double> Table::energies() const { return {&state_->x(1), static_cast<std::size_t>(state_->ne)}; }
std::span<const double> Table::intensities(int spectrum) const { return column(state_->y, spectrum, state_->ne); }
// Distance in values between the starts of neighbouring spectra; it follows the matrix's rows and
// may exceed points().
std::size_t Table::spectrum_stride() const { return state_->y.rows(); }
Steps Table::steps() const { return {state_->fit.xmin, state_->fit.xmax, state_->fit.dxmin, state_->fit.dxmax}; }

Mesh make_mesh(State state, std::string console, std::string records) {
    Mesh m;
    const RunState& s = *state;
    // Without a Legendre background there was no fit, and fit_ keeps its defaults.
    if (s.methl) {
        m.fit_.order = s.iorder;
        for (int j = 1; j <= s.nt; ++j) {
            const auto c = static_cast<std::size_t>(j - 1);
            // Each spectrum owns a stretch of max_coefficients values, so spectrum 2 starts at
            // element max_coefficients. Only the first coef_count of them are taken, since the
            // order can be lowered from one spectrum to the next; fit_.order is the one in force
            // at the end.
            const double* first = s.coef.data() + c * max_coefficients;
            m.fit_.coefficients.emplace_back(first, first + s.coef_count[c]);
            m.fit_.chi_square.push_back(s.chisq_of[c]);
        }
    }
    m.state_ = std::move(state);
    m.console_ = std::move(console);
    m.records_ = std::move(records);
    return m;
}

int Mesh::points() const { return state_->nmesh; }
int Mesh::spectra() const { return state_->nt; }
std::span<const double> Mesh::energies() const { return {&state_->xmesh(1), static_cast<std::size_t>(state_->nmesh)}; }
std::span<const double> Mesh::intensities(int spectrum) const { return column(state_->yi, spectrum, state_->nmesh); }
std::span<const double> Mesh::background(int spectrum) const { return column(state_->ybm, spectrum, state_->nmesh); }
// Given at the table's energies, not the mesh's, so its length is table_points() and not points().
std::span<const float> Mesh::model(int spectrum) const {
    return {&state_->yb(1, spectrum), static_cast<std::size_t>(state_->ne)};
}
std::size_t Mesh::spectrum_stride() const { return state_->yi.rows(); }
int Mesh::table_points() const { return state_->ne; }
double Mesh::step() const { return state_->fit.dx; }
bool Mesh::has_background() const { return state_->meth1 || state_->meth2 || state_->methl; }
Background::Method Mesh::method() const {
    using M = Background::Method;
    // The flags are tested in this order, so the Legendre method wins if more than one is set.
    return state_->methl ? M::legendre : state_->meth2 ? M::quadratic : state_->meth1 ? M::line : M::none;
}

namespace {

// The table on the mesh with the background that `choose` settles.
template <typename Choose>
Mesh mesh_with(const Table& table, const std::vector<std::string>& answers, bool normalize, Choose&& choose) {
    auto session = session_on(table, answers, normalize);
    session->state.keep_mesh = true;
    // Set inside the lambda because guarded returns nothing; it is looked at only after the stages
    // have ended.
    bool meshed = true;
    // Keeps the order of run_stages up to the resampling. choose stands where the background
    // question is asked, because the fit and the resampling work from what it settles.
    session->guarded([&](RunState& s) {
        meshed = prepare_mesh(s);
        if (!meshed) return;
        choose(s);
        fit_background(s);
        resample_to_mesh(s);
    });
    if (!meshed) throw std::invalid_argument("the program puts only a directly named table (not pspect) on a mesh");
    const std::string console = session->said();
    return make_mesh(keep(session, Shown::mesh), console, session->io.take_kept_file("equi_en"));
}

// The engine's methods are the stage's, in the same order.
static_assert(static_cast<int>(Background::Method::legendre) == static_cast<int>(BackgroundMethod::legendre) &&
              static_cast<int>(Background::Method::quadratic) == static_cast<int>(BackgroundMethod::quadratic) &&
              static_cast<int>(Background::Method::line) == static_cast<int>(BackgroundMethod::line));

BackgroundChoice choice_of(const Background& b) {
    BackgroundChoice c;
    // The cast relies on the assertion above that both enumerations number these methods alike.
    c.method = static_cast<BackgroundMethod>(b.method);
    c.order = b.order;
    // Ranges matter to the Legendre fit only; for the other methods the bounds given are ignored.
    if (b.method != Background::Method::legendre) return c;
    const std::vector<double>& e = b.bounds;
    // With two energies the second stretch shrinks to nothing at the upper bound: 10 and 20 become
    // 10, 20, 20, 20. Four energies are taken as they stand.
    if (e.size() == 2)
        c.bounds = {e[0], e[1], e[1], e[1]};
    else if (e.size() == 4)
        c.bounds = {e[0], e[1], e[2], e[3]};
    else
        throw std::invalid_argument("ranges are two energies (one stretch left out of the fit) or four (two "
                                    "stretches), not " + std::to_string(e.size()));
    return c;
}

}  // namespace

// The answers reach background_dialogue as console input, and a stop in that dialogue comes out as
// Stopped.
Mesh remove_background(const Table& table, const std::vector<std::string>& answers, bool normalize) {
    return mesh_with(table, answers, normalize, [](RunState& s) {
        s.io.refuse_long_answers();
        background_dialogue(s);
    });
}

Mesh remove_background(const Table& table, const Background& background, bool normalize) {
    // Made before the session, so a wrong number of range energies throws before any stage runs.
    const BackgroundChoice choice = choice_of(background);
    return mesh_with(table, {}, normalize, [&](RunState& s) { choose_background(s, choice); });
}

Broadened make_broadened(State state, double sigma, double fwhm, std::string console, std::string records) {
    Broadened b;
    b.state_ = std::move(state);
    b.sigma_ = sigma;
    b.fwhm_ = fwhm;
    b.console_ = std::move(console);
    b.records_ = std::move(records);
    return b;
}

int Broadened::points() const { return state_->ne; }
// Reports nt, not the filled columns that Table::spectra counts.
int Broadened::spectra() const { return state_->nt; }
std::span<const double> Broadened::energies() const { return {&state_->x(1), static_cast<std::size_t>(state_->ne)}; }
std::span<const double> Broadened::intensities(int spectrum) const { return column(state_->y, spectrum, state_->ne); }
std::size_t Broadened::spectrum_stride() const { return state_->y.rows(); }

Broadened broaden(const Table& table, double width, bool normalize, Dichroism shown) {
    if (!std::isfinite(width) || width == 0.0) throw std::invalid_argument("the width must be a finite number other than 0");
    // The plot dialogue as far as the broadening: the dichroism kinds'
    // choices, more controls, the width; the limits and the frame as
    // offered.
    std::vector<std::string> answers;
    const std::string& kind = table.kind();
    // The answers must follow the order of the dialogue's questions. XMCD has a second one only
    // after a yes to the first: with xas and sum both set the list is y, y, y, the width and three
    // empty lines.
    if (kind == "XMCD" || kind == "XMLD" || kind == "XLD") answers.push_back(shown.xas ? "y" : "n");
    if (kind == "XMCD" && shown.xas) answers.push_back(shown.sum ? "y" : "n");
    char typed[40];
    // Seventeen significant digits bring back the same double when the text is read; the longest
    // such text fits well within the 40 characters.
    std::snprintf(typed, sizeof typed, "%.17g", width);
    answers.insert(answers.end(), {"y", typed, "", "", ""});
    auto session = session_on(table, answers, normalize);
    session->guarded([](RunState& s) {
        // Called for the normalisation it includes. Whether a mesh was made does not matter, as
        // the broadening is shown at the table's own energies.
        prepare_mesh(s);
        plot_options(s);
    });
    const std::string console = session->said();
    // The program only warns and carries on, so its console text is the sign that nothing was
    // broadened; this wording must match the warning exactly.
    if (console.find("Warning: Gaussian width too large") != std::string::npos)
        throw std::invalid_argument("the Gaussian is too wide for this table: the program broadens nothing");
    const GaussianWidth w = gaussian_width(width);
    // The broadened records are fetched under the table's own file name.
    return make_broadened(keep(session, Shown::table), w.sigma, std::fabs(w.fwhm), console,
                          session->io.take_kept_file(session->state.file.trimmed()));
}

// The mesh's spectra may lie further apart than their length, so they are packed one after another
// as from_arrays expects. A mesh with more than most_points energies is refused there.
Broadened broaden(const Mesh& mesh, double width) {
    const auto points = static_cast<std::size_t>(mesh.points());
    std::vector<double> intensities;
    intensities.reserve(points * static_cast<std::size_t>(mesh.spectra()));
    for (int j = 1; j <= mesh.spectra(); ++j) {
        const std::span<const double> spectrum = mesh.intensities(j);
        intensities.insert(intensities.end(), spectrum.begin(), spectrum.end());
    }
    return broaden(Table::from_arrays(mesh.energies(), intensities, mesh.spectra()), width);
}

// The qualification is needed: without it the function would call itself.
void set_interrupt_check(void (*check)()) { qv::set_interrupt_check(check); }

// This reference, like the next function's, is valid only while the object it came from lives.
const std::string& mesh_records(const Mesh& mesh) { return mesh.records_; }
const std::string& broadened_records(const Broadened& wide) { return wide.records_; }

RunOutcome run(const std::vector<std::string>& arguments, const std::vector<std::string>& answers,
               const std::string& folder, const std::vector<std::string>& figures, int dpi) {
    // Checked first, so a bad format or resolution throws before a session is made or a stage
    // runs.
    const FigureRequest wanted = request(figures, dpi);
    auto session = std::make_shared<Session>(arguments, folder, answers);
    session->state.figures = wanted;
    RunOutcome outcome;
    // Not guarded(): here a stop is a result to report, and the normal end of run_stages arrives
    // as a RunEnd too.
    try {
        run_stages(session->state);
    } catch (const RunEnd& end) {
        outcome.status = end.status;
    }
    // said() flushes all output, so it has to come before errors is copied on the next line.
    outcome.console = session->said();
    outcome.errors = session->errors;
    outcome.files = files_written(*session, wanted);
    // The graph's bytes are filled in only when the file is there after the run; otherwise they
    // stay empty.
    if (std::find(outcome.files.begin(), outcome.files.end(), "graph.ps") != outcome.files.end())
        outcome.graph = contents_of(session->io.path("graph.ps"));
    return outcome;
}

// Takes the graph's contents, not a path, and returns the bytes of the figure. The scratch folder
// goes when the function is left, by return or by exception, after the figure has been read.
std::string draw_figure(const std::string& graph, const std::string& format, int dpi) {
    const FigureRequest wanted = request({format}, dpi);
    ScratchFolder scratch;
    const std::string source = scratch.path + "/graph.ps";
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // conversion opens it.
    std::ofstream(source, std::ios::binary) << graph;
    const std::string failure = convert_graph(source, wanted);
    if (!failure.empty()) throw Stopped(2, failure, "", "quorvane: " + failure + "\n");
    // One format was requested, so the first name is the figure.
    return contents_of(figure_names(source, wanted).front());
}

// Here graph is the path of a file, and the figures are written beside it; the names are returned,
// not the contents.
std::vector<std::string> convert(const std::string& graph, const std::vector<std::string>& figures, int dpi) {
    FigureRequest wanted = request(figures, dpi);
    // An empty list of formats means a PDF.
    if (!wanted.any()) wanted.pdf = true;
    const std::string failure = convert_graph(graph, wanted);
    if (!failure.empty()) throw Stopped(2, failure, "", "quorvane: " + failure + "\n");
    return figure_names(graph, wanted);
}

}  // namespace qv::engine
