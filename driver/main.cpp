#include <cstdio>
#include <cstdlib>

#include "driver/run.h"

int main(int argc, char** argv) {
    const int status = runQuendarl(argc, argv, stdout, stderr);
    // The records of the scene live until the process ends; handing the
    // memory back one record at a time would only cost time.
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(status);
}
