// jrisc-as: assembles a GPU or DSP source file into a big-endian binary.
//   jrisc-as [--dsp] input.s -o output.bin
#include "systems/jaguar/tools/JRiscAssembler.hpp"

#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

// Returns 2 for a wrong command line, 1 when reading, assembling or writing fails, and 0 on
// success. Of several --dsp and --gpu options the last one counts.
int main(int argc, char** argv) {
    bool dsp = false;
    std::string input, output;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--dsp") dsp = true;
        else if (a == "--gpu") dsp = false;
        else if (a == "-o" && i + 1 < argc) output = argv[++i];
        else if (input.empty()) input = a;
        else {
            std::cerr << "jrisc-as: unexpected argument " << a << "\n";
            return 2;
        }
    }
    if (input.empty() || output.empty()) {
        std::cerr << "usage: jrisc-as [--dsp] input.s -o output.bin\n";
        return 2;
    }
    std::ifstream in(input, std::ios::binary);
    if (!in) {
        std::cerr << "jrisc-as: cannot read " << input << "\n";
        return 1;
    }
    std::stringstream text;
    text << in.rdbuf();
    auto result = vantile::jaguar::assembleJRisc(text.str(), dsp);
    if (!result.ok) {
        std::cerr << input << ": " << result.error << "\n";
        return 1;
    }
    // Opened only once assembly has succeeded, because opening truncates: a source with errors
    // leaves an earlier output file as it was.
    std::ofstream out(output, std::ios::binary);
    out.write(reinterpret_cast<const char*>(result.bytes.data()), static_cast<std::streamsize>(result.bytes.size()));
    // A failed open leaves the stream in a failed state and the write does nothing, so this one
    // test covers both.
    if (!out) {
        std::cerr << "jrisc-as: cannot write " << output << "\n";
        return 1;
    }
    return 0;
}
