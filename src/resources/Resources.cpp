// The string tables and assets are compiled in as Qt resources (see
// CMakeLists.txt); this library has no code of its own yet.
