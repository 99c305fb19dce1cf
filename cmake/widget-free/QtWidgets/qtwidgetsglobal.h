// Stands in front of Qt's own header of this name on the widget-free
// floors (see cmake/WidgetFree.cmake): every Qt Widgets header includes it
// first, so a widget header reached from there stops the build here.
#error "Qt Widgets header included on a floor that is widget-free (resources, OfflineTranslator, core, services): see ARCHITECTURE.md"
