# The widget-free floors (resources, OfflineTranslator, core, services)
# cannot use Qt Widgets. They do not link it, but Qt's include root is on
# every Qt target's path, so <QtWidgets/QLabel> would still compile there,
# and Widgets reaches the final link through platform anyway.
# quorindel_widget_free(<target>) puts a folder in front of Qt's headers for
# the target's own sources whose QtWidgets/qtwidgetsglobal.h (which every Qt
# Widgets header includes) is an #error. scripts/check-layers checks that
# each widget-free folder's library is built this way; the tests under
# tests/scripts/ plant a widget include in each and expect the error.
function(quorindel_widget_free target)
    target_include_directories(${target} BEFORE PRIVATE ${PROJECT_SOURCE_DIR}/cmake/widget-free)
endfunction()
