#include <iostream>
#include <string>
#include <vector>

#include "shell/command_line.h"

int main(int argc, char** argv) {
    std::vector<std::string> arguments(argv, argv + argc);
    return tv::shell::process_entry(arguments, std::cout, std::cerr);
}
