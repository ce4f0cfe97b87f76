// The Python face of quorvane: the engine's functions (engine/engine.h)
// with numpy arrays in and out. The arrays of a result are views of the
// engine's own buffers (no copy), read-only, kept alive by the arrays.
// The interpreter's lock is let go while the engine works, so calls on
// several threads run side by side.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>
#include <pybind11/stl/filesystem.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "engine/engine.h"
#include "machinery/large_pages.h"

namespace py = pybind11;
using namespace qv::engine;

namespace {

// The exception type quorvane.Stop, made when the module is imported.
py::object stop_type;

// A read-only view of a result's buffer, the result's state its base.
template <typename T>
py::array view(const State& state, std::vector<py::ssize_t> shape, std::vector<py::ssize_t> strides, const T* first) {
    // The array's base is a heap copy of the State, deleted when the last array that refers to it
    // goes. This relies on a copied State keeping the same buffer alive at the same address, since
    // `first` is not copied. The base is also what makes pybind11 build a view: without one it
    // would copy the values.
    const py::capsule owner(new State(state), [](void* p) { delete static_cast<State*>(p); });
    py::array a(py::dtype::of<T>(), std::move(shape), std::move(strides), first, owner);
    // An array built on a capsule starts out writable, so without this call Python code could
    // change the engine's buffer.
    a.attr("setflags")(py::arg("write") = false);
    return a;
}

// The contiguous case of the view above, one-dimensional with the size of a value as its stride:
// five doubles give shape (5,) and strides (8,).
template <typename T>
py::array view(const State& state, std::span<const T> values) {
    return view(state, {static_cast<py::ssize_t>(values.size())}, {static_cast<py::ssize_t>(sizeof(T))}, values.data());
}

// Spectra as rows (spectra x points): `first` is spectrum 1, the others
// follow at the result's spectrum stride.
template <typename Result, typename T>
py::array rows_view(const Result& r, int points, std::span<const T> first) {
    // numpy counts strides in bytes, the result counts them in values, hence the factor sizeof(T).
    // Two spectra of 100 doubles at a stride of 128 give shape (2, 100) and strides (1024, 8); the
    // 28 values between the rows stay out of sight. Of `first` only the address is used, so its
    // length does not limit the view.
    return view(r.state(), {static_cast<py::ssize_t>(r.spectra()), static_cast<py::ssize_t>(points)},
                {static_cast<py::ssize_t>(r.spectrum_stride() * sizeof(T)), static_cast<py::ssize_t>(sizeof(T))},
                first.data());
}

// The values as a contiguous float64 array: real numbers of any dtype are
// converted (a copy for a view or another dtype), anything else refused.
py::array_t<double, py::array::c_style> real_numbers(const py::handle& values, const char* what) {
    const std::string refused = std::string(what) + " must be real numbers (an array numpy turns into float64)";
    // ensure gives an empty handle and clears Python's error when the object cannot become an
    // array, so the test for an empty handle must come before dtype() is asked for.
    const py::array given = py::array::ensure(values);
    // The dtype is judged before the conversion because forcecast below is lenient: it would drop
    // the imaginary part of complex numbers and try to parse strings. Floats, signed and unsigned
    // integers and booleans pass.
    if (!given || !(given.dtype().kind() == 'f' || given.dtype().kind() == 'i' || given.dtype().kind() == 'u' ||
                    given.dtype().kind() == 'b'))
        throw py::type_error(refused);
    // c_style makes the values contiguous in row order, which lets table_from hand them on as one
    // plain span. An array that is already contiguous float64 comes through without a copy.
    auto converted = py::array_t<double, py::array::c_style | py::array::forcecast>::ensure(given);
    if (!converted) throw py::type_error(refused);
    return converted;
}

// Both inputs are converted first, then their shapes are checked against each other, and the
// engine is called last without the lock. A wrong dtype therefore gives a TypeError before any
// complaint about shape.
Table table_from(const py::array& energies_in, const py::array& intensities_in) {
    const auto energies = real_numbers(energies_in, "energies");
    const auto intensities = real_numbers(intensities_in, "intensities");
    if (energies.ndim() != 1) throw py::value_error("energies must be one-dimensional");
    const py::ssize_t points = energies.shape(0);
    int spectra = 1;
    if (intensities.ndim() == 2) {
        // Catches a table passed with points as rows: with 500 energies, intensities of shape
        // (500, 3) are refused as rows of 3.
        if (intensities.shape(1) != points)
            throw py::value_error("intensities must have one row of " + std::to_string(points) +
                                  " values per spectrum, not rows of " + std::to_string(intensities.shape(1)));
        // The limit is tested on numpy's wide count, before the cast to int further down, so a
        // huge number of rows cannot be cut to a small one.
        if (intensities.shape(0) > most_spectra)
            throw py::value_error("a table holds at most " + std::to_string(most_spectra) + " spectra, not " +
                                  std::to_string(intensities.shape(0)));
        spectra = static_cast<int>(intensities.shape(0));
    } else if (intensities.ndim() != 1 || intensities.shape(0) != points) {
        // The number of dimensions is tested first in the condition above, as a zero-dimensional
        // array has no shape(0) to ask for. One spectrum given in one dimension keeps `spectra` at
        // 1.
        throw py::value_error("intensities must be one row per spectrum (a 2-D array) or one spectrum of " +
                              std::to_string(points) + " values");
    }
    // The arrays are kept alive here; the engine copies their values into
    // the table's own.
    const std::span<const double> e(energies.data(), static_cast<std::size_t>(points));
    // The spectra lie one after another: the span has spectra times points values, and spectrum j
    // + 1 begins at j times points.
    const std::span<const double> v(intensities.data(), static_cast<std::size_t>(intensities.size()));
    // Declared after the two arrays, so it is destroyed before them: the lock is held again when
    // their Python references are dropped. Between here and the return no Python object may be
    // created or released.
    py::gil_scoped_release unlocked;
    return Table::from_arrays(e, v, spectra);
}

// The method's name: None, 'none', 'line', 'quadratic', 'legendre' or the
// program's 'N', '1', '2', 'L<order>'. An order in the name is stored in
// `order` (it must agree with one given on its own).
Background::Method method_of(const std::optional<std::string>& name, std::optional<int>& order) {
    using M = Background::Method;
    if (!name || *name == "none" || *name == "N") return M::none;
    if (*name == "line" || *name == "1") return M::line;
    if (*name == "quadratic" || *name == "2") return M::quadratic;
    // Without digits the name says nothing about the order, and `order` is left as the caller gave
    // it; background_of refuses the call if it is still empty.
    if (*name == "legendre" || *name == "L") return M::legendre;
    // The test for an empty name is needed because substr(1) throws on an empty string.
    const std::string digits = name->empty() ? "" : name->substr(1);
    // At most three characters, all of them digits, so stoi can neither fail nor overflow. 'L5'
    // and 'L005' both give 5, while 'L-1' and 'L5x' fall through to the message about unknown
    // methods. The upper limit of the order is not tested here: 'L999' passes as 999.
    if (name->starts_with('L') && !digits.empty() && digits.size() <= 3 &&
        digits.find_first_not_of("0123456789") == std::string::npos) {
        const int named = std::stoi(digits);
        // 'L5' together with order=5 is accepted; with order=4 neither value is preferred and the
        // call is refused.
        if (order && *order != named)
            throw py::value_error("order=" + std::to_string(*order) + " differs from the method's order, " + *name);
        order = named;
        return M::legendre;
    }
    throw py::value_error("method must be None, 'line', 'quadratic' or 'legendre' (or the program's 'N', '1', '2', "
                          "'L0' to 'L40'), not '" + *name + "'");
}

// ranges as given: energies (two or four) or (lo, hi) pairs (one or two).
using Ranges = std::variant<std::vector<double>, std::vector<std::pair<double, double>>>;

// Flattens pairs into the order the engine takes the bounds in: [(848, 860), (866, 885)] becomes
// 848, 860, 866, 885. Bounds given flat are returned unchanged. Neither their number nor their
// order is checked here.
std::vector<double> energies_of(const Ranges& ranges) {
    if (const auto* energies = std::get_if<std::vector<double>>(&ranges)) return *energies;
    std::vector<double> energies;
    for (const auto& [lo, hi] : std::get<std::vector<std::pair<double, double>>>(ranges)) {
        energies.push_back(lo);
        energies.push_back(hi);
    }
    return energies;
}

// Turns the Python arguments into the engine's Background. `order` is taken by value, so that
// method_of can fill in the order from a name such as 'L3' without touching the caller's.
Background background_of(const std::optional<std::string>& method, const std::optional<Ranges>& ranges,
                         std::optional<int> order) {
    Background b;
    // Must come before the tests on `order`: for 'L3' without order= it is this call that supplies
    // the 3.
    b.method = method_of(method, order);
    if (b.method != Background::Method::legendre) {
        // An argument that would have no effect is refused, not ignored. Ranges given with 'line',
        // for instance, would otherwise look as if they had shaped the background.
        if (ranges) throw py::value_error("ranges belong to a Legendre background only");
        if (order) throw py::value_error("order belongs to a Legendre background only");
        return b;
    }
    // Only the presence of the order and the ranges is settled here; their values go on to the
    // engine as given.
    if (!order) throw py::value_error("a Legendre background needs its order (order=, 0 to 40)");
    if (!ranges)
        throw py::value_error("a Legendre background needs ranges=: the stretches left out of the fit, "
                              "[(lo, hi)] or [(lo, hi), (lo, hi)] in eV");
    b.order = *order;
    b.bounds = energies_of(*ranges);
    return b;
}

// The width as the engine takes it: a standard deviation when positive, a
// full width at half maximum when negative (eV).
double width_of(std::optional<double> sigma, std::optional<double> fwhm) {
    // The two flags are equal when both widths are given and when neither is, so one test covers
    // both mistakes.
    if (sigma.has_value() == fwhm.has_value()) throw py::value_error("give sigma or fwhm (eV), one of them");
    const double width = sigma ? *sigma : *fwhm;
    // Written as a negated comparison so that NaN, which fails every comparison, is refused too;
    // isfinite adds infinity. A negative sigma must not get through, because the sign carries the
    // meaning below: -0.5 would be taken as a full width at half maximum.
    if (!(width > 0) || !std::isfinite(width))
        throw py::value_error(std::string(sigma ? "sigma" : "fwhm") + " must be a positive number of eV, not " +
                              py::str(py::float_(width)).cast<std::string>());
    // sigma=0.5 goes on as 0.5 and fwhm=0.5 as -0.5.
    return sigma ? width : -width;
}

// The formats are listed in the fixed order pdf, svg, png, and the list is empty when no flag is
// set.
std::vector<std::string> figures(bool pdf, bool svg, bool png) {
    std::vector<std::string> f;
    if (pdf) f.push_back("pdf");
    if (svg) f.push_back("svg");
    if (png) f.push_back("png");
    return f;
}

// A number for a repr: six significant digits.
std::string number(double value) {
    // 32 characters are ample: the longest results, such as -1.23457e-308, take 13 and the final
    // null. Trailing zeros are dropped, so 850.0 is shown as 850 and 1234567 as 1.23457e+06.
    char text[32];
    std::snprintf(text, sizeof text, "%.6g", value);
    return text;
}

// Only a count of exactly 1 takes the singular: 500 points × 1 spectrum, 500 points × 3 spectra.
std::string extent(int points, int spectra) {
    return std::to_string(points) + " points × " + std::to_string(spectra) + (spectra == 1 ? " spectrum" : " spectra");
}

// The Legendre order is taken from the fit, so it is the order the fit ended with, which need not
// be the one asked for. The switch has no default label, which lets a compiler that checks enum
// switches point out a method added later.
std::string background_name(const Mesh& mesh) {
    switch (mesh.method()) {
        case Background::Method::line:
            return "straight-line background";
        case Background::Method::quadratic:
            return "quadratic background";
        case Background::Method::legendre:
            return "Legendre order " + std::to_string(mesh.fit().order);
        case Background::Method::none:
            break;
    }
    return "no background";
}

// A file's text as a str. The records are ASCII: their bytes are copied as
// they are, without the decoding that other text needs, into fresh memory
// backed by large pages where the system has them (the largest files are
// tens of megabytes, and a fault for every small page would cost as much
// as the stage that wrote them).
py::str text_of(const std::string& text) {
    // The cast matters where char is signed: a byte from 0x80 up would be negative there and would
    // pass the comparison.
    const bool ascii = std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    // Text with any other byte goes through pybind11's ordinary conversion, which decodes it as
    // UTF-8 and raises on an invalid sequence.
    if (!ascii) return py::str(text);
    // A largest character of 127 asks for Python's ASCII form with one byte per character, so the
    // byte count is also the length, and the final null is already in place. An empty text may
    // give Python's shared empty string, into which the copy below writes nothing.
    PyObject* made = PyUnicode_New(static_cast<Py_ssize_t>(text.size()), 127);
    if (made == nullptr) throw py::error_already_set();
    char* data = static_cast<char*>(PyUnicode_DATA(made));
    // Has to come before the copy: the system chooses the pages when the memory is first written
    // to.
    qv::expect_writes(data, text.size(), text.size(), 1);
    // A str may be filled in this way only while nothing else refers to it, which holds until it
    // is returned.
    std::copy(text.begin(), text.end(), data);
    // Takes over the one reference PyUnicode_New gave. Borrowing it instead would add a second one
    // and the string would never be freed.
    return py::reinterpret_steal<py::str>(made);
}

// A run's graph, shown inline by Jupyter: drawn by the program's own
// export code when it is first shown.
struct Figure {
    // A copy of its own, so a Figure stays usable after the run result it came from is gone.
    std::string graph;  // the PostScript text of graph.ps

    // Nothing is kept between calls: each one draws the graph again from its text, in the format
    // and resolution asked for.
    py::bytes drawn(const std::string& format, int dpi) const {
        std::string bytes;
        {
            // The inner block ends the release before the bytes object is made, which needs the
            // lock. The drawing itself works on C++ strings alone.
            py::gil_scoped_release unlocked;
            bytes = draw_figure(graph, format, dpi);
        }
        return py::bytes(bytes);
    }
};

// An empty graph text stands for a run that drew nothing and becomes None, so Python code can test
// the result directly.
py::object figure_of(const RunOutcome& r) {
    if (r.graph.empty()) return py::none();
    return py::cast(Figure{r.graph});
}

// Ctrl-C while the engine works without the interpreter's lock: Python's
// handler has only noted the signal. On the main thread (where Python runs
// its handlers), at most every 50 ms, the interpreter is asked to run
// them; the KeyboardInterrupt it raises ends the call.
unsigned long main_thread = 0;

// Handed to the engine as its interrupt check when the module is imported. It is called without
// the interpreter's lock, so both early returns come before the lock is asked for and cost little.
void check_signals() {
    if (PyThread_get_thread_ident() != main_thread) return;
    // Only the main thread gets this far, so there is in effect one time stamp, and it carries
    // over from one call of the engine to the next.
    thread_local std::chrono::steady_clock::time_point last{};
    const auto now = std::chrono::steady_clock::now();
    // With checks at 0, 20 and 55 ms after an accepted one, the first two return here and the
    // third goes on to take the lock.
    if (now - last < std::chrono::milliseconds(50)) return;
    last = now;
    py::gil_scoped_acquire locked;
    // A nonzero result means that a handler raised. The exception object picks up Python's error
    // while the lock is still held; it then unwinds through the engine to the binding, which
    // raises it again in Python.
    if (PyErr_CheckSignals() != 0) throw py::error_already_set();
}

}  // namespace

// The order of registration matters. The Stop type exists before the translator that uses it, the
// main thread is known before the interrupt check is installed, and the classes come before the
// functions so that the generated signatures show their Python names.
PYBIND11_MODULE(quorvane, m) {
    m.doc() = R"(quorvane from Python: the program's engine on numpy arrays.

The functions run the same stages as the console program, so every number
is the program's, bit for bit:

    import quorvane
    table = quorvane.read("nio-l23-series.dat", folder="examples")
    mesh = quorvane.remove_background(table, "legendre", order=3, ranges=[(848, 860), (866, 885)])
    wide = quorvane.broaden(table, fwhm=0.5)
    mesh.energies, mesh.intensities[0]     # spectrum 1 on the mesh

Spectra are rows: intensities[j] is spectrum j + 1. Result arrays are
read-only views of the engine's buffers. A stop of the program raises
quorvane.Stop (with .status, .console and .errors); tables the program
could not read raise ValueError or TypeError. The work of a call runs
without the interpreter's lock, spread over QUORVANE_THREADS threads (read
once per process, like the program); calls on several threads share
nothing but the fonts, which are loaded once under a lock.)";

    // The call returns a new reference, which is taken over here. As the base is RuntimeError, an
    // except clause for RuntimeError catches Stop as well.
    stop_type = py::reinterpret_steal<py::object>(
        PyErr_NewExceptionWithDoc("quorvane.Stop",
                                  "A stop of the program: .status is its exit status (1 after a console line that "
                                  "says why, 2 for a failure it cannot go on from), .console and .errors what it "
                                  "wrote; the message (args[0]) is the reason in one sentence, in the program's own words "
                                  "where it has some.",
                                  PyExc_RuntimeError, nullptr));
    m.attr("Stop") = stop_type;
    // Handles Stopped alone. Any other exception leaves the function when it is thrown again, and
    // pybind11 then offers it to the translators registered before this one.
    py::register_exception_translator([](std::exception_ptr p) {
        try {
            if (p) std::rethrow_exception(p);
        } catch (const Stopped& e) {
            // The exception is built as an instance first so that the three attributes can be set
            // on it; raising the type with only a message would lose them.
            py::object error = stop_type(e.what());
            error.attr("status") = e.status();
            error.attr("console") = e.console();
            error.attr("errors") = e.errors();
            PyErr_SetObject(stop_type.ptr(), error.ptr());
        }
    });
    // The thread is asked for by name because the module may be imported on another one. Its ident
    // is the same number that PyThread_get_thread_ident returns in check_signals.
    main_thread = py::module_::import("threading").attr("main_thread")().attr("ident").cast<unsigned long>();
    // Comes after main_thread is set: with that still 0, check_signals would take every thread for
    // a worker and Ctrl-C would go unnoticed.
    set_interrupt_check(&check_signals);
    m.attr("__version__") = QUORVANE_VERSION;
    m.attr("most_spectra") = most_spectra;
    m.attr("most_points") = most_points;

    // No constructor is bound, here or on the other classes, so Table() in Python raises a
    // TypeError; tables come from read() and table(). The array properties build a new view at
    // each access, over the same buffer.
    py::class_<Table>(m, "Table", "A table as the program reads it.")
        .def_property_readonly("kind", &Table::kind,
                               "'XAS', 'XMCD', 'XMLD', 'XLD', 'RIXS', 'INS', or '' for a directly named table")
        .def_property_readonly("name", &Table::name, "the table's file name ('' for a table from arrays)")
        .def_property_readonly("points", &Table::points, "the number of energies (rows) read")
        .def_property_readonly("spectra", &Table::spectra, "the number of spectra (columns) read")
        .def_property_readonly(
            "energies", [](const Table& t) { return view(t.state(), t.energies()); },
            "the energies in eV (float64, read-only)")
        .def_property_readonly(
            "intensities", [](const Table& t) { return rows_view(t, t.points(), t.intensities(1)); },
            "the intensities in the table's own units, one row per spectrum (float64, read-only)")
        .def_property_readonly("last_line", &Table::last_line, "the reader's 'last line' record (text)")
        .def_property_readonly(
            "steps",
            [](const Table& t) {
                const Steps s = t.steps();
                return py::dict(py::arg("xmin") = s.xmin, py::arg("xmax") = s.xmax, py::arg("dxmin") = s.dxmin,
                                py::arg("dxmax") = s.dxmax);
            },
            "the energy range xmin, xmax and the smallest and largest step dxmin, dxmax, in eV, as the mesh is "
            "chosen by")
        .def_property_readonly("console", &Table::console, "what the reader wrote on the console (text)")
        .def("__repr__", [](const Table& t) {
            // An empty kind leaves no gap, and a table without a file name is shown as such:
            // <Table XAS 'spect-xas.dat', 500 points × 3 spectra, 845 to 890 eV>, or <Table from
            // arrays, 500 points × 1 spectrum, 845 to 890 eV>.
            const Steps s = t.steps();
            const std::string kind = t.kind().empty() ? "" : t.kind() + " ";
            const std::string name = t.name().empty() ? "from arrays" : "'" + t.name() + "'";
            return "<Table " + kind + name + ", " + extent(t.points(), t.spectra()) + ", " + number(s.xmin) + " to " +
                   number(s.xmax) + " eV>";
        });

    py::class_<Mesh>(m, "Mesh", "The spectra on the equidistant mesh: the values the program writes into equi_en.")
        .def_property_readonly("points", &Mesh::points, "the number of mesh energies")
        .def_property_readonly("spectra", &Mesh::spectra, "the number of spectra")
        .def_property_readonly(
            "energies", [](const Mesh& s) { return view(s.state(), s.energies()); },
            "the mesh energies in eV, equidistant (float64, read-only)")
        .def_property_readonly(
            "intensities", [](const Mesh& s) { return rows_view(s, s.points(), s.intensities(1)); },
            "the intensities on the mesh in the table's units, the background removed, one row per spectrum "
            "(float64, read-only)")
        .def_property_readonly(
            "background", [](const Mesh& s) { return rows_view(s, s.points(), s.background(1)); },
            "the background removed, on the mesh, in the table's units (zeros without one), one row per spectrum")
        .def_property_readonly(
            "model",
            [](const Mesh& s) -> py::object {
                // Coefficients exist only after a Legendre fit, so their absence decides for None,
                // here and in `fit`.
                if (s.fit().coefficients.empty()) return py::none();
                // The rows have table_points() values, not points(): the model lies on the table's
                // energies, so it is to be plotted against the table's array and not against the
                // mesh energies.
                return rows_view(s, s.table_points(), s.model(1));
            },
            "a Legendre background at the table's energies, in the table's units (float32, as the program draws "
            "it), one row per spectrum; else None")
        .def_property_readonly("step", &Mesh::step, "the mesh step in eV")
        .def_property_readonly(
            "fit",
            [](const Mesh& s) -> py::object {
                const LegendreFit& f = s.fit();
                if (f.coefficients.empty()) return py::none();
                py::list coefficients;
                // Built without a base, so numpy copies the values. Unlike the views, these arrays
                // are writable and do not keep the mesh's state alive. There is one array per
                // spectrum, in the order of the spectra.
                for (const auto& c : f.coefficients) coefficients.append(py::array_t<double>(c.size(), c.data()));
                return py::dict(py::arg("order") = f.order, py::arg("coefficients") = coefficients,
                                py::arg("chi_square") = py::array_t<double>(f.chi_square.size(), f.chi_square.data()));
            },
            "a Legendre background's fit: order (as it ended), coefficients (per spectrum, degree 0 first, in the "
            "table's units, on the energies mapped onto -1..1) and chi_square (per spectrum, in squared units); "
            "else None")
        .def_property_readonly("console", &Mesh::console, "what the stages wrote on the console (text)")
        .def("__repr__", [](const Mesh& s) {
            // For example <Mesh 2001 points × 3 spectra, step 0.05 eV, Legendre order 3>.
            return "<Mesh " + extent(s.points(), s.spectra()) + ", step " + number(s.step()) + " eV, " +
                   background_name(s) + ">";
        });

    py::class_<Broadened>(m, "Broadened", "Broadened spectra: what the program writes into the broadened file.")
        .def_property_readonly("points", &Broadened::points, "the number of energies")
        .def_property_readonly("spectra", &Broadened::spectra, "the number of spectra")
        .def_property_readonly(
            "energies", [](const Broadened& b) { return view(b.state(), b.energies()); },
            "the energies in eV (float64, read-only)")
        .def_property_readonly(
            "intensities", [](const Broadened& b) { return rows_view(b, b.points(), b.intensities(1)); },
            "the broadened intensities in the table's units, one row per spectrum (float64, read-only)")
        .def_property_readonly("sigma", &Broadened::sigma, "the Gaussian's standard deviation in eV")
        .def_property_readonly("fwhm", &Broadened::fwhm, "the Gaussian's full width at half maximum in eV")
        .def_property_readonly("console", &Broadened::console, "what the stages wrote on the console (text)")
        .def("__repr__", [](const Broadened& b) {
            // Both widths are shown whichever one was given: a FWHM of 0.5 eV appears with a sigma
            // of 0.21233 eV.
            return "<Broadened " + extent(b.points(), b.spectra()) + ", sigma " + number(b.sigma()) + " eV, FWHM " +
                   number(b.fwhm()) + " eV>";
        });

    m.def(
        "read",
        [](const std::filesystem::path& name, const std::filesystem::path& folder) {
            // pybind11 has already turned both arguments into C++ paths, so the reading touches no
            // Python object. The Table is wrapped for Python after this function has returned and
            // the lock is held again.
            py::gil_scoped_release unlocked;
            return Table::read(name.string(), folder.string());
        },
        py::arg("name"), py::arg_v("folder", std::filesystem::path("."), "'.'"),
        R"(Reads a table as the program does: name is a kind word ('xas', 'xmcd', 'xmld',
'xld', a word beginning with 'rix', 'ins', 'neutron'), which reads the kind's
table (spect-xas.dat, ...), or the name of a table, in folder. Both may be
str or os.PathLike. Ctrl-C ends a long read with KeyboardInterrupt.)");

    // Bound directly, as table_from lets go of the lock by itself. Its parameters are numpy
    // arrays, so a plain list is turned away by pybind11 with a TypeError before table_from runs.
    m.def("table", &table_from, py::arg("energies"), py::arg("intensities"),
          R"(A directly named table from arrays: energies (1-D) and intensities, one row
per spectrum (2-D) or one spectrum (1-D). Read as the program reads the same
table written out: at most 99999 points and 31 spectra, finite values only.)");

    // Two ways in: the dialogue's own lines through answers=, or the separate arguments, which
    // background_of checks and combines. Everything after table and method must be given by
    // keyword.
    m.def(
        "remove_background",
        [](const Table& table, const std::optional<std::string>& method, const std::optional<Ranges>& ranges,
           std::optional<int> order, bool normalize, const std::optional<std::vector<std::string>>& answers) {
            if (answers) {
                // An argument passed as None counts as not given, so method=None beside answers=
                // is accepted. normalize is not part of the dialogue's lines and goes with either
                // way.
                if (method || ranges || order)
                    throw py::value_error("answers= replaces method, ranges and order: give one or the other");
                const std::vector<std::string> lines = *answers;
                py::gil_scoped_release unlocked;
                return remove_background(table, lines, normalize);
            }
            // All checks of the arguments happen here, with the lock held; what crosses into the
            // unlocked part is a plain C++ value.
            const Background background = background_of(method, ranges, order);
            py::gil_scoped_release unlocked;
            return remove_background(table, background, normalize);
        },
        py::arg("table"), py::arg("method") = py::none(), py::kw_only(), py::arg("ranges") = py::none(),
        py::arg("order") = py::none(), py::arg("normalize") = false, py::arg("answers") = py::none(),
        R"(The table on the equidistant mesh with a background removed, as the
program does for a directly named table.

method: None (no background), 'line' (through the first and the last
point), 'quadratic' (through three nine-point means) or 'legendre' (a
least-squares Legendre polynomial), or the program's 'N', '1', '2',
'L<order>'. A Legendre background takes order= (0 to 40) and ranges=, the
stretches of energy (eV) left out of the fit, where the spectral features
lie: [(lo, hi)] or [(lo, hi), (lo, hi)], or the bounds (e1, e2) or (e1, e2,
e3, e4). The fit takes the points below the first stretch, between the two
and above the last; the numbers reach it exactly as given.
normalize: each spectrum to a sum of squares of 1 first, as the program's
argument 'n'.
answers: instead of the above, the dialogue's lines as typed (['L5 700 705
720 740'] or ['L5', '700 705 720 740']); a line longer than the dialogue
reads is refused.

Raises ValueError naming the argument and the limit for an unknown method,
an order outside 0 to 40, ranges outside the table's energies or out of
order, fewer fit points than the order needs; quorvane.Stop when the
program stops.)");

    m.def(
        "mesh",
        [](const Table& table, bool normalize) {
            py::gil_scoped_release unlocked;
            // The dialogue's answer for no background, so this equals remove_background with
            // answers=['N'].
            return remove_background(table, {"N"}, normalize);
        },
        py::arg("table"), py::arg("normalize") = false, "The table on the equidistant mesh, no background removed.");

    // The first of two functions of this name. pybind11 picks one by the type of the first
    // argument, Table here and Mesh below.
    m.def(
        "broaden",
        [](const Table& table, std::optional<double> sigma, std::optional<double> fwhm, bool normalize, bool show_xas,
           bool show_sum) {
            // Called before the lock is let go, because the message for a refused width is
            // formatted through Python objects.
            const double width = width_of(sigma, fwhm);
            py::gil_scoped_release unlocked;
            return broaden(table, width, normalize, Dichroism{show_xas, show_sum});
        },
        py::arg("table"), py::kw_only(), py::arg("sigma") = py::none(), py::arg("fwhm") = py::none(),
        py::arg("normalize") = false, py::arg("show_xas") = true, py::arg("show_sum") = false,
        R"(The spectra broadened by a Gaussian of standard deviation sigma or full width
at half maximum fwhm (eV), as the plot dialogue broadens them. For a
dichroism table, show_xas and show_sum choose the spectra drawn (and so
broadened), as the program's questions do.)");
    // Takes neither normalize nor the dichroism switches: passing one of them with a Mesh matches
    // neither function and raises a TypeError.
    m.def(
        "broaden",
        [](const Mesh& mesh, std::optional<double> sigma, std::optional<double> fwhm) {
            const double width = width_of(sigma, fwhm);
            py::gil_scoped_release unlocked;
            return broaden(mesh, width);
        },
        py::arg("mesh"), py::kw_only(), py::arg("sigma") = py::none(), py::arg("fwhm") = py::none(),
        R"(The spectra of a mesh (the background removed) broadened the same way, the
mesh taken as a table of its energies and intensities.)");

    // The records are a temporary string that lives until text_of has returned, so the text can be
    // copied straight from it.
    m.def(
        "equi_en", [](const Mesh& mesh) { return text_of(mesh_records(mesh)); }, py::arg("mesh"),
        "The text of equi_en for a mesh, as the program writes it.");
    m.def(
        "broadened_file", [](const Broadened& wide) { return text_of(broadened_records(wide)); },
        py::arg("broadened"),
          "The text of the broadened file for broadened spectra, as the program writes it.");

    // SVG is decoded to a str and PNG stays bytes, the forms Jupyter expects from _repr_svg_ and
    // _repr_png_. Both of those use 96 dpi; png() lets the caller choose another resolution.
    py::class_<Figure>(m, "Figure",
                       "A run's graph, drawn by the program's own export code: shown inline by Jupyter (SVG), "
                       "or as SVG and PNG bytes.")
        .def_property_readonly(
            "postscript", [](const Figure& f) { return py::bytes(f.graph); }, "the graph file graph.ps (bytes)")
        .def(
            "svg", [](const Figure& f) { return f.drawn("svg", 96).attr("decode")("utf-8"); },
            "The graph as SVG text (its size in points, 1/72 inch).")
        .def(
            "png", [](const Figure& f, int dpi) { return f.drawn("png", dpi); }, py::arg("dpi") = 96,
            "The graph as PNG bytes at dpi dots per inch.")
        .def("_repr_svg_", [](const Figure& f) { return f.drawn("svg", 96).attr("decode")("utf-8"); })
        .def("_repr_png_", [](const Figure& f) { return f.drawn("png", 96); })
        .def("__repr__", [](const Figure& f) {
            return "<Figure of graph.ps, " + std::to_string(f.graph.size()) + " bytes of PostScript>";
        });

    // The fields are converted at each access, so `files` is a new Python list every time and
    // changing it does not change the result.
    py::class_<RunOutcome>(m, "RunResult", "The end of a whole run.")
        .def_readonly("status", &RunOutcome::status, "the exit status (0, 1 after a stop, 2 after a failure)")
        .def_readonly("console", &RunOutcome::console, "standard output (text)")
        .def_readonly("errors", &RunOutcome::errors, "standard error (text)")
        .def_readonly("files", &RunOutcome::files, "the names of the files the run wrote, in name order")
        .def_property_readonly("figure", &figure_of,
                               "the graph the run drew as a Figure (shown inline by Jupyter), else None")
        .def("_repr_svg_",
             [](const RunOutcome& r) -> py::object {
                 // None tells Jupyter that there is no such picture, and it falls back to the
                 // plain repr.
                 if (r.graph.empty()) return py::none();
                 return Figure{r.graph}.drawn("svg", 96).attr("decode")("utf-8");
             })
        .def("__repr__", [](const RunOutcome& r) {
            std::string files;
            // The separator goes before each name but the first, and `files` is still empty at the
            // end only when there was no name to show.
            for (const std::string& f : r.files) files += (files.empty() ? "" : ", ") + f;
            return "<RunResult status " + std::to_string(r.status) + ", " +
                   (files.empty() ? std::string("no files") : "files " + files) + ">";
        });

    m.def(
        "run",
        [](const std::filesystem::path& table, const std::vector<std::string>& answers,
           const std::filesystem::path& folder, bool normalize, bool pdf, bool svg, bool png, int dpi) {
            // Rebuilds the program's argument list, the table first and the optional 'n' after it:
            // run('xas', normalize=True) passes 'xas', 'n'. The figure formats travel separately
            // in `wanted`.
            std::vector<std::string> arguments{table.string()};
            if (normalize) arguments.push_back("n");
            const std::vector<std::string> wanted = figures(pdf, svg, png);
            // From here on only C++ copies of the arguments are used, so a long run leaves other
            // Python threads free to work.
            py::gil_scoped_release unlocked;
            return run(arguments, answers, folder.string(), wanted, dpi);
        },
        py::arg("table"), py::arg("answers") = std::vector<std::string>{},
        py::arg_v("folder", std::filesystem::path("."), "'.'"),
        py::arg("normalize") = false, py::arg("pdf") = false, py::arg("svg") = false, py::arg("png") = false,
        py::arg("dpi") = 300,
        R"(A whole run of the program in folder, exactly as 'quorvane [--pdf] [--svg]
[--png] [--dpi N] table [n]' with the answers typed one per line: returns
the exit status, the console, standard error and the files written.)");

    m.def(
        "convert",
        [](const std::filesystem::path& graph, bool pdf, bool svg, bool png, int dpi) {
            // With no flag set the list is empty, and the choice of a format is left to the
            // engine.
            const std::vector<std::string> wanted = figures(pdf, svg, png);
            py::gil_scoped_release unlocked;
            return convert(graph.string(), wanted, dpi);
        },
        py::arg("graph"), py::arg("pdf") = false, py::arg("svg") = false, py::arg("png") = false, py::arg("dpi") = 300,
        R"(Converts a graph file as 'quorvane --convert' does (a PDF when no format is
named); returns the names of the figures written, raises Stop on a failure.)");
}
