// The largest table the program takes, shared by the benchmarks of the
// whole program and of the figure export and by tools/compare-largest.sh: a
// directly named table of 99999 points and 31 spectra (lines under 240
// characters, uneven steps), and the answers of a run that fits an L40
// background to 4500 points, shows the spectra as read with their
// background models and broadens them with a kernel of 200 values, so that
// both side files (equi_en and the broadened spectra) are written.
#pragma once

#include <cstdio>
#include <filesystem>
#include <fstream>

namespace qv::bench {

inline constexpr int largest_points = 99999;
inline constexpr int largest_spectra = 31;
inline constexpr const char* largest_table_name = "largest.dat";

// Background L40 over 0 .. 15 eV (1500 points), 500 .. 510 (1000) and
// 980 .. 1000 (2000); y to the original-data question; then the dialogue:
// broadening sigma 0.4975 (4 sigma / de + 1 = 200 values), and the offered
// energy limits, frame size and ordinate limits.
inline constexpr const char* largest_answers = "L40 15 500 510 980\ny\ny\n0.4975\n\n\n\n";

// Energies 0 .. 1000 eV in steps alternating 0.009 and 0.011; intensities
// of a few Lorentzian lines on a sloping, curved background with a little
// noise, three decimals each.
inline void write_largest_table(const std::filesystem::path& file) {
    std::ofstream out(file);
    out << "# largest table: energy and 31 spectra\n";
    unsigned noise = 12345u;
    char line[256];
    for (int i = 0; i < largest_points; ++i) {
        const double e = 0.01 * i + (i % 2 == 1 ? -0.001 : 0.0);
        int n = std::snprintf(line, sizeof line, "%.4f", e);
        for (int j = 0; j < largest_spectra; ++j) {
            noise = noise * 1103515245u + 12345u;
            const double wiggle = 0.002 * static_cast<double>((noise >> 16) % 1000) / 1000.0;
            double v = 1.0 + 0.0005 * e + 2.0e-7 * (e - 500.0) * (e - 500.0) + wiggle;
            for (double centre : {200.0 + 3 * j, 420.0, 700.0 - 2 * j, 850.0}) {
                v += 0.4 / (1.0 + ((e - centre) / 1.5) * ((e - centre) / 1.5));
            }
            n += std::snprintf(line + n, sizeof line - static_cast<std::size_t>(n), " %.3f", v);
        }
        out << line << '\n';
    }
}

// The table and the answers in a folder.
inline void write_largest_run(const std::filesystem::path& dir) {
    write_largest_table(dir / largest_table_name);
    std::ofstream(dir / "answers") << largest_answers;
}

}  // namespace qv::bench
