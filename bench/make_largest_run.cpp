// Writes the largest table and the answers of its run into a folder:
//     make_largest_run DIR
// then, in DIR: quorvane largest.dat < answers
#include <cstdio>

#include "bench/largest_table.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_largest_run DIR\n");
        return 2;
    }
    qv::bench::write_largest_run(argv[1]);
    return 0;
}
