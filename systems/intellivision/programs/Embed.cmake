# cmake -DINPUT=<binary> -DOUTPUT=<file.cpp> -DNAME=<function> -P Embed.cmake
# Writes a function returning the binary's bytes.
file(READ ${INPUT} hex HEX)
string(REGEX REPLACE "(..)" "0x\\1," bytes "${hex}")
file(WRITE ${OUTPUT} "#include <cstdint>\n#include <vector>\nnamespace vantile::intv::programs {\nstd::vector<uint8_t> ${NAME}() {\n    static const uint8_t data[] = {${bytes}};\n    return std::vector<uint8_t>(data, data + sizeof data);\n}\n}\n")
