# Writes OUTPUT, a C++ source holding the built-in files as byte arrays. FILES is a list
# of name=path pairs (separated by '|').
string(REPLACE "|" ";" files "${FILES}")
set(body "// Generated at build time from the built-in scripts and pictures.\n#include <cstddef>\n#include <cstdint>\n#include <cstring>\nnamespace vantile::gw {\nnamespace {\n")
set(table "struct File { const char* name; const uint8_t* data; size_t size; };\nconst File kFiles[] = {\n")
set(index 0)
foreach(pair ${files})
  string(FIND "${pair}" "=" at)
  string(SUBSTRING "${pair}" 0 ${at} name)
  math(EXPR from "${at} + 1")
  string(SUBSTRING "${pair}" ${from} -1 path)
  file(READ "${path}" hex HEX)
  file(SIZE "${path}" size)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," hex "${hex}")
  string(APPEND body "const uint8_t f${index}[] = {${hex}0};\n")
  string(APPEND table "    {\"${name}\", f${index}, ${size}},\n")
  math(EXPR index "${index} + 1")
endforeach()
string(APPEND table "};\n}  // namespace\n")
string(APPEND body "${table}"
  "const uint8_t* gwlua_builtin_file(const char* name, size_t* size) {\n"
  "    for (const File& f : kFiles)\n"
  "        if (std::strcmp(f.name, name) == 0) { *size = f.size; return f.data; }\n"
  "    return nullptr;\n}\n}  // namespace vantile::gw\n")
file(WRITE "${OUTPUT}.tmp" "${body}")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
