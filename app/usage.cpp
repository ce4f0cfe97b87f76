// The usage text, the version line and the refusal of a command line.
#include "app/usage.h"

#include <unistd.h>

#include <cstdlib>
#include <string>

#include "app/command_line.h"
#include "state/run_state.h"

#ifndef QUORVANE_VERSION
#error "QUORVANE_VERSION must name the project version"
#endif

namespace qv {
namespace {

// The Io unit that both the usage text and the version line are put on.
constexpr int console = 6;

// A raw string: line breaks and indentation appear exactly as typed, and the text starts right
// after the parenthesis so that no empty line comes first. Nothing links it to the parser, so an
// option added or changed in command_line.cpp has to be changed here by hand.
const std::string usage_text = R"(Usage: quorvane [OPTION]... KIND|TABLE [n]
       quorvane --convert [--pdf] [--svg] [--png] [--dpi N] FILE.ps...
       quorvane --batch ANSWERS [-j N] [--out DIR] [--kind KIND] [--force]
                [--pdf] [--svg] [--png] [--dpi N] TABLE...

Reads a spectrum table, asks a few questions on the console and draws the
graph into graph.ps in the current folder.

KIND selects a fixed table:
  xas             spect-xas.dat   X-ray absorption (graph copied to gxas.eps)
  xmcd            spect-xmcd.dat  magnetic circular dichroism
  xmld, xld       spect-xmld.dat  magnetic linear / linear dichroism
  rix...          spect-rixs.dat  RIXS (graph copied to grix.eps)
  ins, neutron    spect-ins.dat   inelastic neutron scattering
Any other TABLE is read directly: put on an equidistant mesh (written to
equi_en), with an optional background removal.
A second argument n normalises every spectrum to a sum of squares of 1.

Options:
  --pdf, --svg, --png   also write graph.pdf, graph.svg, graph.png
  --dpi N               resolution of the PNG (default 300)
  --convert FILE.ps...  turn existing graph files into figures (PDF when no
                        format is named); no dialogue
  --batch ANSWERS       run every TABLE, each in a folder of its own under
                        DIR, its dialogue answered from the file ANSWERS;
                        DIR/summary.tsv lists every run
  -j N, --jobs N        with --batch: N runs at a time (default: the cores)
  --out DIR             with --batch: the folder of the runs (default runs)
  --kind KIND           with --batch: run every table as that kind
  --force               with --batch: run again the tables done before
  -h, --help            show this text
  --version             show the version
  --                    end of the options

Files written in the current folder:
  graph.ps              the graph (an old one is removed first)
  gxas.eps, grix.eps    copies of the graph for xas and rix...
  equi_en               the mesh spectra of a directly named table
  *.mod                 the broadened spectra (spect-xas.mod for xas)

Environment:
  QUORVANE_THREADS      number of threads, default the cores available

Exit status: 0 graph written, 1 the run stopped on an error,
2 a file or the console could not be read or written, or a bad command line.

The manual: man quorvane
)";

}  // namespace

// finish must come last, since it ends the process. The switch in qv::run has no break after this
// call and relies on its not returning.
void show_usage(Io& io) {
    io.unit(console).put(usage_text);
    io.finish();
}

void show_version(Io& io) {
    // A temporary FitData supplies the banner, so the large RunState need not be built; it lives
    // until the end of the statement, by when the string has its copy. QUORVANE_VERSION is joined
    // to its neighbours at compile time and must therefore be a string literal.
    const std::string line = std::string(FitData{}.version.trimmed()) + " (version " QUORVANE_VERSION ")\n";
    io.unit(console).put(line);
    io.finish();
}

// Takes no Io and writes straight to the descriptor, with the whole message in one call.
void refuse_command_line(std::string_view why) {
    const std::string text = "quorvane: " + std::string(why) + "\nTry 'quorvane --help' for more information.\n";
    // The result is not acted on: the process ends with status 2 whether or not the message got
    // out.
    [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, text.data(), text.size());
    std::exit(2);
}

}  // namespace qv
