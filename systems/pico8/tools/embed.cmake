# Writes the bytes of IN as a C++ array (the boot cartridge text) to OUT.
file(READ ${IN} hex HEX)
string(LENGTH "${hex}" n)
math(EXPR size "${n} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," body "${hex}")
file(WRITE ${OUT} "#include <cstddef>\nnamespace vantile::p8::pico8 {\nextern const char* const bios_text;\nextern const size_t bios_size;\nconst unsigned char bios_bytes[] = {${body} 0};\nconst char* const bios_text = reinterpret_cast<const char*>(bios_bytes);\nconst size_t bios_size = ${size};\n}\n")
