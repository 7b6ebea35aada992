// The 68020 over the board as its final bus, so bus accesses inline into the interpreter.

#include "cpu/m68020/M68020Execute.hpp"
#include "systems/namco22/board/Namco22Board.hpp"

template class vantile::m68020::BasicM68020<vantile::namco22::Namco22Board>;
