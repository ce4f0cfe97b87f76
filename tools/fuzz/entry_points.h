// The four fuzzed entry points, shared by the libFuzzer targets
// (tools/fuzz/fuzz_*.cpp) and by the test that replays the inputs they once
// crashed on (tests/engine/fuzz_regression_test.cpp).
//
// Every run ends through qv::Io's exit handler, which throws RunEnded here;
// the entry points catch it, so one process can take many inputs. A crash,
// a sanitizer report or a failed internal check (__builtin_trap) is a
// finding; an orderly stop or failure of the program is not.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/stages.h"
#include "format/format.h"
#include "format/freeform.h"
#include "format/io.h"

namespace qv::fuzz {

struct RunEnded {
    int status;
};

[[noreturn]] inline void end_by_throwing(int status) { throw RunEnded{status}; }

// Format failures (a write that does not fit its buffer, an invalid format
// text) end the run through the process's Io.
inline void catch_process_ends() { Io::process().set_exit_handler(end_by_throwing); }

// Pulls typed values off the front of the input; zeros once it is used up.
class Bytes {
public:
    Bytes(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    bool empty() const { return at_ == size_; }
    std::uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
    template <typename T>
    T raw() {
        T value{};
        auto* out = reinterpret_cast<unsigned char*>(&value);
        for (std::size_t k = 0; k < sizeof(T); ++k) out[k] = byte();
        return value;
    }
    // Up to n bytes as text.
    std::string_view text(std::size_t n) {
        n = std::min(n, size_ - at_);
        const std::string_view t(reinterpret_cast<const char*>(data_ + at_), n);
        at_ += n;
        return t;
    }
    std::string_view rest() { return text(size_ - at_); }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

inline void check(bool condition) {
    if (!condition) __builtin_trap();
}

// ---------------------------------------------------------------------------
// Free-form reads and formatted integer input on arbitrary records.

inline void read_free_form(const std::uint8_t* data, std::size_t size) {
    Bytes in(data, size);
    const unsigned pick = in.byte();
    const std::string_view record = in.rest();
    constexpr double old_a = 1.5, old_b = -2.25;
    double a = old_a, b = old_b;
    int n = 7;
    std::array<double, 33> v;
    v.fill(0.125);
    switch (pick % 6) {
        case 0: {
            const int st = read_list(record, {a});
            if (st > 0) check(a == old_a);
            break;
        }
        case 1: {
            const int st = read_list(record, {a, b});
            if (st > 0) check(b == old_b);
            break;
        }
        case 2: {
            const int st = read_list(record, {n, a});
            if (st > 0) check(a == old_a);
            break;
        }
        case 3: {
            // The last element lies beyond every span handed over.
            const std::size_t count = (pick / 6) % v.size();
            read_list(record, {a, std::span<double>(v).first(count)});
            check(v[v.size() - 1] == 0.125);
            break;
        }
        case 4: {
            const int w = static_cast<int>(pick / 6 % 12) + 1;
            const int st = read_iw(record, w, n);
            if (st > 0) check(n == 7);
            break;
        }
        default: {
            // The way the multi-column reader counts the columns of a line.
            int columns = 0;
            double e = 0.0;
            int st = read_list(record, {e, v[0]});
            while (st == 0 && columns < 31) {
                ++columns;
                st = read_list(record, {e, std::span<double>(v).first(static_cast<std::size_t>(columns) + 1)});
            }
            break;
        }
    }
}

// ---------------------------------------------------------------------------
// Format strings: raw text (invalid text ends the run through the exit
// handler) or one built from a grammar of descriptors, written with values
// taken from the input into a buffer, a unit and free-form output.

// A unit that keeps what is written, bounded so that a long record does not
// grow without end.
class StringUnit final : public Unit {
public:
    void put(std::string_view chars) override { keep(chars); }
    void end_record() override { keep("\n"); }
    void flush() override {}
    std::string_view name() const override { return "the fuzz unit"; }

private:
    void keep(std::string_view chars) {
        if (kept_.size() > (1u << 16)) kept_.clear();
        kept_.append(chars);
    }
    std::string kept_;
};

// Builds a valid format text, one descriptor per step, from the input.
inline std::string format_from_grammar(Bytes& in) {
    std::string f = "(";
    int open_groups = 0;
    const int steps = in.byte() % 24 + 1;
    auto number = [&](int lo, int hi) { return std::to_string(lo + in.byte() % (hi - lo + 1)); };
    auto repeat = [&]() { return (in.byte() & 1) ? number(1, 12) : std::string(); };
    for (int k = 0; k < steps; ++k) {
        if (f.back() != '(') f += ',';
        switch (in.byte() % 13) {
            case 0: f += repeat() + "a"; break;
            case 1: f += repeat() + "a" + number(1, 40); break;
            case 2: f += repeat() + "i" + number(1, 20); break;
            case 3: f += repeat() + "f" + number(1, 30) + "." + number(0, 20); break;
            case 4: f += repeat() + "e" + number(1, 30) + "." + number(0, 20); break;
            case 5: f += repeat() + "l" + number(1, 5); break;
            case 6: f += number(1, 30) + "x"; break;
            case 7: f += "t" + number(1, 60); break;
            case 8: f += (in.byte() & 1) ? "1p" : "0p"; break;
            case 9: f += repeat() + "/"; break;
            case 10: f += "$"; break;
            case 11:
                if (open_groups < 4) {
                    f += repeat() + "(";
                    ++open_groups;
                }
                break;
            default:
                if (open_groups > 0 && f.back() != '(') {
                    f += ")";
                    --open_groups;
                }
                break;
        }
        if (f.back() == ',') f.pop_back();
    }
    if (f.back() == ',') f.pop_back();
    for (; open_groups > 0; --open_groups) f += ")";
    return f + ")";
}

// Format strings are the program's own literals; a harness-made one whose
// nested repeats and moves would build records of gigabytes says nothing
// about the program, so it is left out.
inline bool reasonable(const Format& format) {
    double factor = 1.0, work = 0.0;
    std::vector<double> factors;
    for (const Format::Node& node : format.nodes()) {
        if (node.op == Format::Node::Op::group) {
            factors.push_back(factor);
            factor *= node.repeat;
        } else if (node.op == Format::Node::Op::group_end) {
            factor = factors.back();
            factors.pop_back();
        }
        work += factor * node.repeat * (node.width + 1);
    }
    return work < 1e6;
}

struct ValueStore {
    std::array<std::string, 8> texts;
    std::array<double, 12> reals{};
    std::array<float, 12> singles{};
    std::array<int, 12> ints{};
};

inline void write_values(Bytes& in, const Format& format, ValueStore& store) {
    std::vector<Item> items;
    const int count = in.byte() % 9;  // at most the eight items the list below forwards
    std::size_t texts = 0;
    for (int k = 0; k < count; ++k) {
        switch (in.byte() % 8) {
            case 0:
                if (texts < store.texts.size()) {
                    store.texts[texts] = std::string(in.text(in.byte() % 48));
                    items.emplace_back(std::string_view(store.texts[texts++]));
                }
                break;
            case 1: items.emplace_back(in.raw<int>()); break;
            case 2: items.emplace_back(in.raw<float>()); break;
            case 3: items.emplace_back(in.raw<double>()); break;
            case 4: items.emplace_back((in.byte() & 1) != 0); break;
            case 5: {
                for (double& r : store.reals) r = in.raw<double>();
                items.emplace_back(std::span<const double>(store.reals).first(in.byte() % 13));
                break;
            }
            case 6: {
                for (float& r : store.singles) r = in.raw<float>();
                items.emplace_back(std::span<const float>(store.singles).first(in.byte() % 13));
                break;
            }
            default: {
                for (int& r : store.ints) r = in.raw<int>();
                items.emplace_back(std::span<const int>(store.ints).first(in.byte() % 13));
                break;
            }
        }
    }
    // Items hold views: an initializer list is made from the vector's
    // storage through a helper that forwards a fixed number of them.
    const auto run = [&](auto&& writer) {
        switch (items.size()) {
#define QV_ITEMS_CASE(N, ...) \
    case N: writer(Items{__VA_ARGS__}); break;
            QV_ITEMS_CASE(0)
            QV_ITEMS_CASE(1, items[0])
            QV_ITEMS_CASE(2, items[0], items[1])
            QV_ITEMS_CASE(3, items[0], items[1], items[2])
            QV_ITEMS_CASE(4, items[0], items[1], items[2], items[3])
            QV_ITEMS_CASE(5, items[0], items[1], items[2], items[3], items[4])
            QV_ITEMS_CASE(6, items[0], items[1], items[2], items[3], items[4], items[5])
            QV_ITEMS_CASE(7, items[0], items[1], items[2], items[3], items[4], items[5], items[6])
            default:
                writer(Items{items[0], items[1], items[2], items[3], items[4], items[5], items[6], items[7]});
                break;
#undef QV_ITEMS_CASE
        }
    };
    const unsigned target = in.byte();
    StringUnit unit;
    if (target % 3 == 0) {
        std::vector<char> buffer(target / 3 + 1, '?');
        run([&](Items list) { write(std::span<char>(buffer), format, list); });
    } else if (target % 3 == 1) {
        run([&](Items list) { write(unit, format, list); });
    } else {
        run([&](Items list) { write_list(unit, list); });
    }
}

// The text that fw.d, ew.d (scale factor 0 or 1) and iw must give, built
// independently from printf's correctly rounded digits. printf rounds an
// exact tie to even, as the editing does.
inline std::string expected_field(char descriptor, int width, int digits, int scale, double v) {
    const bool negative = v < 0;
    const double magnitude = std::fabs(v);
    std::string body;
    char buf[1200];
    if (descriptor == 'f') {
        // 1p shifts the decimal point: the digits of v to one more decimal.
        std::snprintf(buf, sizeof buf, "%.*f", digits + scale, magnitude);
        body = buf;
        if (scale == 1) {
            const std::size_t point = body.find('.');
            body.erase(point, 1);
            body.insert(point + 1, ".");
            if (body.size() > 1 && body[0] == '0' && body[1] != '.') body.erase(0, 1);
        }
        if (digits + scale == 0) body += '.';  // f6.0 still writes the point
        std::string text = std::string(negative ? "-" : "") + body;
        if (static_cast<int>(text.size()) > width && body.rfind("0.", 0) == 0)
            text = std::string(negative ? "-" : "") + body.substr(1);
        body = text;
    } else if (descriptor == 'e') {
        int exponent = 0;
        std::string mantissa;
        if (magnitude == 0) {
            mantissa = std::string(static_cast<std::size_t>(digits + scale), '0');
        } else {
            std::snprintf(buf, sizeof buf, "%.*e", digits + scale - 1, magnitude);
            const std::string t = buf;
            const std::size_t e = t.find('e');
            exponent = std::stoi(t.substr(e + 1)) + (scale == 1 ? 0 : 1);
            mantissa = t.substr(0, e);
            mantissa.erase(std::remove(mantissa.begin(), mantissa.end(), '.'), mantissa.end());
        }
        const std::string lead = scale == 1 ? mantissa.substr(0, 1) : "0";
        const std::string after = scale == 1 ? mantissa.substr(1) : mantissa;
        const int e_abs = std::abs(exponent);
        if (e_abs > 999) return std::string(static_cast<std::size_t>(width), '*');
        std::snprintf(buf, sizeof buf, e_abs > 99 ? "%c%03d" : "E%c%02d", exponent < 0 ? '-' : '+', e_abs);
        std::string text = std::string(negative ? "-" : "") + lead + "." + after + buf;
        if (static_cast<int>(text.size()) > width && scale == 0) text = std::string(negative ? "-" : "") + "." + after + buf;
        body = text;
    } else {
        body = std::to_string(static_cast<int>(v));
    }
    if (static_cast<int>(body.size()) > width) return std::string(static_cast<std::size_t>(width), '*');
    return std::string(static_cast<std::size_t>(width) - body.size(), ' ') + body;
}

// One value edited by one descriptor, compared with the independent text.
inline void edit_against_printf(Bytes& in) {
    const unsigned kind = in.byte() % 3;
    const char descriptor = "fei"[kind];
    const int width = in.byte() % 40 + 1;
    const int digits = in.byte() % 18 + (descriptor == 'e' ? 1 : 0);
    const int scale = descriptor == 'i' ? 0 : in.byte() & 1;
    double v = 0;
    switch (in.byte() % 4) {
        case 0: v = in.raw<double>(); break;
        case 1: v = in.raw<float>(); break;
        case 2: v = in.raw<std::int16_t>() / std::pow(10.0, in.byte() % 8); break;  // decimal ties
        default: v = in.raw<int>(); break;
    }
    if (!std::isfinite(v)) return;
    // A negative zero and a zero-digit fixed field of a value below one are
    // not fixed by the notation.
    if (v == 0 && std::signbit(v)) return;
    if (descriptor == 'f' && digits == 0 && std::fabs(v) * (scale ? 10 : 1) < 1) return;
    const std::string text = "(" + std::string(scale ? "1p," : "") + descriptor + std::to_string(width) +
                             (descriptor == 'i' ? "" : "." + std::to_string(digits)) + ")";
    const Format format(text);
    std::string field(static_cast<std::size_t>(width), '?');
    if (descriptor == 'i') {
        const int n = static_cast<int>(in.raw<int>());
        write(std::span<char>(field), format, {n});
        check(field == expected_field('i', width, 0, 0, n));
        return;
    }
    write(std::span<char>(field), format, {v});
    check(field == expected_field(descriptor, width, digits, scale, v));
}

inline void parse_and_write(const std::uint8_t* data, std::size_t size) {
    catch_process_ends();
    Bytes in(data, size);
    const unsigned mode = in.byte();
    std::string text;
    try {
        if (mode % 3 == 2) return edit_against_printf(in);
        if (mode % 3 == 1) {
            const std::size_t length = in.byte() % 64;
            text = std::string(in.text(length));
        } else {
            text = format_from_grammar(in);
        }
        const Format format(text);
        if (!reasonable(format)) return;
        ValueStore store;
        write_values(in, format, store);
    } catch (const RunEnded&) {
    }
}

// ---------------------------------------------------------------------------
// Whole runs in a scratch directory: the table reader on arbitrary tables,
// and the console dialogue on arbitrary answers.

// The runs write their files (the table, graph.ps, equi_en...) into the
// working directory: the fuzz targets move into a fresh scratch directory
// once at start.
inline void enter_scratch_directory() {
    char pattern[] = "/tmp/quorvane-fuzz-XXXXXX";
    check(::mkdtemp(pattern) != nullptr && ::chdir(pattern) == 0);
}

inline void write_file(const char* name, std::string_view contents) {
    std::ofstream out(name, std::ios::binary | std::ios::trunc);
    out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
}

// One run of the program: arguments, standard input and console output in
// memory; returns the exit status.
inline int run_whole_program(std::vector<std::string> args, std::string_view input) {
    catch_process_ends();
    std::vector<char*> argv;
    static char program[] = "quorvane";
    argv.push_back(program);
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    Io io;
    io.set_exit_handler(end_by_throwing);
    std::string console;
    io.capture_console(&console);
    io.console_input(input);
    try {
        RunState state(static_cast<int>(argv.size()) - 1, argv.data(), io);
        run_stages(state);
    } catch (const RunEnded& end) {
        return end.status;
    }
}

// The first byte chooses the kind word or a directly named table and the
// normalisation switch; the rest is the table.
inline void read_any_table(const std::uint8_t* data, std::size_t size) {
    struct Choice {
        const char* word;
        const char* table;
    };
    static constexpr std::array<Choice, 9> choices{{{"xas", "spect-xas.dat"},
                                                    {"xmcd", "spect-xmcd.dat"},
                                                    {"xmld", "spect-xmld.dat"},
                                                    {"xld", "spect-xmld.dat"},
                                                    {"rixs", "spect-rixs.dat"},
                                                    {"ins", "spect-ins.dat"},
                                                    {"table.dat", "table.dat"},
                                                    {"pspect", "pspect"},
                                                    {"table.dat", "table.dat"}}};
    Bytes in(data, size);
    const unsigned pick = in.byte();
    const Choice& c = choices[pick % choices.size()];
    write_file(c.table, in.rest());
    std::vector<std::string> args{c.word};
    if ((pick / choices.size()) % 2 == 1) args.emplace_back("n");
    run_whole_program(args, "");
}

// A directly named table of three spectra with a peak on a sloping
// background, and a small XMCD table: the first byte chooses.
inline void answer_dialogue(const std::uint8_t* data, std::size_t size) {
    static const std::string named_table = [] {
        std::string t = "energy i1 i2 i3\n";
        for (int i = 0; i <= 60; ++i) {
            const double e = 700.0 + 0.5 * i;
            const double peak = 1.0 / (1.0 + (e - 715.0) * (e - 715.0));
            t += std::to_string(e) + " " + std::to_string(0.01 * i + peak) + " " + std::to_string(0.5 * peak) + " " +
                 std::to_string(0.2 + 0.002 * i * i / 60.0 + 2.0 * peak) + "\n";
        }
        return t;
    }();
    static const std::string xmcd_table = [] {
        std::string t;
        for (int i = 0; i <= 40; ++i) {
            const double e = 770.0 + 0.5 * i;
            const double peak = 1.0 / (1.0 + (e - 780.0) * (e - 780.0));
            t += std::to_string(e) + " " + std::to_string(-0.3 * peak) + " " + std::to_string(peak) + " " +
                 std::to_string(0.8 * peak) + " " + std::to_string(1.8 * peak) + "\n";
        }
        return t;
    }();
    Bytes in(data, size);
    const bool xmcd = (in.byte() & 1) != 0;
    if (xmcd) {
        write_file("spect-xmcd.dat", xmcd_table);
        run_whole_program({"xmcd"}, in.rest());
    } else {
        write_file("t.dat", named_table);
        run_whole_program({"t.dat"}, in.rest());
    }
}

}  // namespace qv::fuzz
