#pragma once

// What each engine module exports: one entry function,
// `quorindel_module_<name>`, answering a table of the module's operations.
// The program and its modules are built together from this header, so the
// tables need no version. Objects made by a module are used and destroyed
// through the same table (or their virtual functions); the modules are
// never unloaded.

// Defines module `name`'s entry, answering `table`: the one symbol a module
// exports (modules are built with hidden visibility). No Qt here, as the
// offline engine's module has none.
#define QUORINDEL_MODULE_ENTRY(name, table)                                                        \
    extern "C" __attribute__((visibility("default"))) const void* quorindel_module_##name() {      \
        return &(table);                                                                           \
    }
