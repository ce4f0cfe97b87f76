/*
 * Hands the process's arguments to qv::run, which does not return.
 */
#include "app/program.h"

int main(int argc, char** argv) { qv::run(argc, argv); }
