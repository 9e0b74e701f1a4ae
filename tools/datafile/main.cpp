// vlmr-datafile encrypt|decrypt IN OUT [--key-file F]
#include <iostream>
#include <string>
#include <vector>

#include "datafile/datafile.h"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    return qdx::gf_datafileMain(args, std::cout, std::cerr);
}
