# Turns a binary file into a C++ byte array: cmake -DINPUT=f -DOUTPUT=f.cpp -DNAME=Sym -P embed.cmake
file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" length)
math(EXPR size "${length} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
file(WRITE "${OUTPUT}"
    "// Generated from ${INPUT}; do not edit.\n#include <cstddef>\nnamespace pcsim {\n"
    "extern const unsigned char ${NAME}[] = {${bytes}};\n"
    "extern const size_t ${NAME}Size = ${size};\n}\n")
