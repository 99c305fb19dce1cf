// Planted: a Qt Widgets header in a source built like a widget-free
// library's own. Only the widget_free_* tests build it, and expect the
// build to stop with the guard's message.
#include <QtWidgets/QMessageBox>

int widgetProbe() {
    return 0;
}
