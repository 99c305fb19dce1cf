#pragma once

// The names of the system symbols that the screens show, one constant each
// (SymbolNames.def lists them with their icon-theme names). Screens name a
// symbol only through these constants, so every name they ask
// ImageAssets::symbol() for is one the symbol table knows.
namespace SymbolName {

#define QUORINDEL_SYMBOL(identifier, name, themeName, fallbackThemeName)                           \
    inline constexpr char identifier[] = name;
#include "resources/SymbolNames.def"
#undef QUORINDEL_SYMBOL

} // namespace SymbolName
