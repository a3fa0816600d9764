#include <cstdio>

#include "driver/run.h"

int main(int argc, char** argv) { return runQuendarl(argc, argv, stdout, stderr); }
