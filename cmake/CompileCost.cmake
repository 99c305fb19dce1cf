# What a build of the project costs in processor time, kept down for every
# target from this one place. quorindel_reduce_compile_cost(), called once at
# the end of the top-level CMakeLists.txt, walks all targets of the project:
#
# - Unity builds: each target's sources are compiled in batches of
#   QUORINDEL_UNITY_BATCH_SIZE, so the Qt and standard headers and the
#   template code they bring are parsed and compiled once per batch instead
#   of once per file. Helpers of a source file live in its anonymous
#   namespace under names of their own (a batch is one translation unit).
# - Precompiled headers: the Qt and standard headers nearly every source
#   includes, compiled once per library; the test programs and benchmarks
#   share the one of the test support library, which adds Qt Test.
# - ccache keeps hitting with precompiled headers only with the sloppiness
#   below, set for our targets through the compiler launcher (the user's
#   ccache configuration is left alone).
# - The test programs' own sources are compiled with -Og in the optimised
#   configurations: most of a test's compile time went into optimising
#   fixtures and checks at -O2, and -Og is what one wants when stepping
#   through a failing test. The libraries they test, the test support
#   library, the fake backend and the benchmarks keep the configuration's
#   own optimisation.
# - The test programs' and benchmarks' own sources carry line tables only
#   (-g1) in RelWithDebInfo: writing the full debug information of their
#   fixtures was most of what they cost. Backtraces and breakpoints still
#   name their files and lines, but their local variables cannot be shown
#   (a Debug build folder has them). The libraries they run, the test
#   support library and the fake backend keep the full debug information.
# - Programs and modules are linked with lld where the compiler can use it,
#   several times quicker than the default linker on these debug builds.
# - moc and lld run one process or thread each: by default AUTOMOC runs as
#   many moc processes at once as there are cores and lld as many threads,
#   on top of the build's own jobs, which made moc take nearly three times
#   the processor time (and lld nearly twice) for little gain in waiting.
#
# -DQUORINDEL_UNITY_BUILD=OFF compiles file by file (quicker to rebuild one
# changed source while iterating); -DCMAKE_DISABLE_PRECOMPILE_HEADERS=ON turns
# the precompiled headers off.

option(QUORINDEL_UNITY_BUILD "Compile each target's sources in batches (unity build)" ON)
set(QUORINDEL_UNITY_BATCH_SIZE 16 CACHE STRING "Sources per batch of a unity build")

# The headers precompiled for every library on Qt Widgets: the ones most of
# their sources include. The widget-free libraries on the platform (core,
# services) take the part without Qt Widgets, which they cannot reach.
set(QUORINDEL_GUI_PCH_HEADERS
    <algorithm> <cmath> <functional> <memory> <optional> <utility> <variant> <vector>
    <QByteArray> <QCoreApplication> <QDir> <QEvent> <QFile> <QFileInfo> <QHash> <QJsonArray>
    <QJsonDocument> <QJsonObject> <QList> <QObject> <QPointer> <QSet> <QString> <QStringList>
    <QTimer> <QUrl> <QUuid> <QPainter>)
set(QUORINDEL_PCH_HEADERS ${QUORINDEL_GUI_PCH_HEADERS}
    <QApplication> <QHBoxLayout> <QLabel> <QVBoxLayout> <QWidget>)
# ... and for the test programs and benchmarks.
set(QUORINDEL_TEST_PCH_HEADERS ${QUORINDEL_PCH_HEADERS} <QSignalSpy> <QTemporaryDir> <QTest>)

# All build-system targets defined in `dir` and the folders below it.
function(_quorindel_targets_below dir out)
    get_property(targets DIRECTORY "${dir}" PROPERTY BUILDSYSTEM_TARGETS)
    get_property(subdirs DIRECTORY "${dir}" PROPERTY SUBDIRECTORIES)
    foreach(subdir IN LISTS subdirs)
        _quorindel_targets_below("${subdir}" below)
        list(APPEND targets ${below})
    endforeach()
    set(${out} ${targets} PARENT_SCOPE)
endfunction()

# ccache can use precompiled headers only when told that it need not detect
# __DATE__/__TIME__ and source-level #defines behind them; the setting is
# passed in the environment of our compiler runs, added to what the user's
# ccache configuration already holds.
function(_quorindel_ccache_launcher out)
    set(launcher "${CMAKE_CXX_COMPILER_LAUNCHER}")
    list(LENGTH launcher length)
    if(NOT length EQUAL 1)
        set(${out} "" PARENT_SCOPE)
        return()
    endif()
    get_filename_component(name "${launcher}" NAME)
    if(NOT name STREQUAL "ccache")
        set(${out} "" PARENT_SCOPE)
        return()
    endif()
    execute_process(COMMAND "${launcher}" --get-config sloppiness
        OUTPUT_VARIABLE sloppiness OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    string(REPLACE "," ";" sloppiness "${sloppiness}")
    list(APPEND sloppiness pch_defines time_macros)
    list(REMOVE_DUPLICATES sloppiness)
    list(REMOVE_ITEM sloppiness "")
    string(REPLACE ";" "," sloppiness "${sloppiness}")
    set(${out} "${CMAKE_COMMAND};-E;env;CCACHE_SLOPPINESS=${sloppiness};${launcher}" PARENT_SCOPE)
endfunction()

# Whether AUTOMOC finds a header to run moc on among the sources of `target`
# (the headers listed, and the header beside each source of the same name).
# Without one, its collection of moc output (mocs_compilation.cpp) is empty.
function(_quorindel_has_moc_headers target out)
    get_target_property(sources ${target} SOURCES)
    get_target_property(source_dir ${target} SOURCE_DIR)
    foreach(source IN LISTS sources)
        if(source MATCHES "\\$<")
            continue()
        endif()
        get_filename_component(source "${source}" ABSOLUTE BASE_DIR "${source_dir}")
        get_filename_component(dir "${source}" DIRECTORY)
        get_filename_component(base "${source}" NAME_WE)
        foreach(header IN ITEMS "${dir}/${base}.h" "${dir}/${base}_p.h")
            if(EXISTS "${header}")
                file(STRINGS "${header}" macros REGEX "Q_OBJECT|Q_GADGET|Q_NAMESPACE")
                if(macros)
                    set(${out} TRUE PARENT_SCOPE)
                    return()
                endif()
            endif()
        endforeach()
    endforeach()
    set(${out} FALSE PARENT_SCOPE)
endfunction()

function(quorindel_reduce_compile_cost)
    _quorindel_targets_below("${PROJECT_SOURCE_DIR}" targets)
    _quorindel_ccache_launcher(launcher)
    include(CheckLinkerFlag)
    check_linker_flag(CXX "-fuse-ld=lld" QUORINDEL_HAVE_LLD)
    set(lld_options -fuse-ld=lld)
    if(QUORINDEL_HAVE_LLD)
        check_linker_flag(CXX "-fuse-ld=lld;-Wl,--threads=1" QUORINDEL_HAVE_LLD_THREADS)
        if(QUORINDEL_HAVE_LLD_THREADS)
            list(APPEND lld_options -Wl,--threads=1)
        endif()
    endif()

    # The precompiled header the test programs share comes from the test
    # support library, when the tests are built.
    set(test_pch "")
    if(TARGET quorindel_testsupport)
        set(test_pch quorindel_testsupport)
    endif()

    # Qt Test defines each test program's source and build folder for
    # QFINDTESTDATA, which no test of ours uses (fixtures come in as
    # definitions of their own). With those definitions no two test programs
    # could share one precompiled header, and ccache could not reuse a test's
    # object in another build folder or checkout.
    if(TARGET Qt6::Test)
        get_target_property(test_definitions Qt6::Test INTERFACE_COMPILE_DEFINITIONS)
        list(FILTER test_definitions EXCLUDE REGEX "^QT_TESTCASE_(BUILD|SOURCE)DIR=")
        set_target_properties(Qt6::Test PROPERTIES
            INTERFACE_COMPILE_DEFINITIONS "${test_definitions}")
    endif()

    foreach(target IN LISTS targets)
        get_target_property(type ${target} TYPE)
        # Qt's own helper targets (the compiled-in resources) are left as Qt
        # makes them.
        if(NOT type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|MODULE_LIBRARY)$")
            continue()
        endif()
        if(QUORINDEL_UNITY_BUILD)
            set_target_properties(${target} PROPERTIES
                UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${QUORINDEL_UNITY_BATCH_SIZE})
            # A class defined in a source file (a test class above all) that
            # holds a type of the file's anonymous namespace is fine; GCC
            # only warns about it once the source is included by a batch.
            target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
        endif()
        if(QUORINDEL_HAVE_LLD AND NOT type STREQUAL "STATIC_LIBRARY")
            target_link_options(${target} PRIVATE ${lld_options})
        endif()
        set_target_properties(${target} PROPERTIES AUTOGEN_PARALLEL 1)
        # Loading a precompiled header costs a few seconds of its own, which
        # an empty collection of moc output need not pay.
        get_target_property(automoc ${target} AUTOMOC)
        if(automoc)
            _quorindel_has_moc_headers(${target} has_moc_headers)
            if(NOT has_moc_headers)
                get_target_property(binary_dir ${target} BINARY_DIR)
                set_source_files_properties(
                    "${binary_dir}/${target}_autogen/mocs_compilation.cpp"
                    TARGET_DIRECTORY ${target} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
            endif()
        endif()
        get_target_property(test_program ${target} QUORINDEL_TEST_PROGRAM)
        get_target_property(benchmark ${target} QUORINDEL_BENCHMARK)
        if(test_program)
            # At -Og GCC takes values held in std::optional and std::variant
            # for uninitialised where they are not.
            target_compile_options(${target} PRIVATE
                "$<$<CONFIG:RelWithDebInfo,Release,MinSizeRel>:-Og;-Wno-maybe-uninitialized>")
        endif()
        if(test_program OR benchmark)
            target_compile_options(${target} PRIVATE "$<$<CONFIG:RelWithDebInfo>:-g1>")
        endif()
        if(launcher)
            set_target_properties(${target} PROPERTIES CXX_COMPILER_LAUNCHER "${launcher}")
        endif()

        get_target_property(links ${target} LINK_LIBRARIES)
        if(NOT links)
            set(links "")
        endif()
        if(test_pch AND (target STREQUAL test_pch OR test_pch IN_LIST links))
            if(target STREQUAL test_pch)
                target_precompile_headers(${target} PRIVATE ${QUORINDEL_TEST_PCH_HEADERS})
            else()
                target_precompile_headers(${target} REUSE_FROM ${test_pch})
            endif()
        elseif(links MATCHES "Qt6::Widgets|quorindel_platform")
            # A library on Qt Widgets (or on the platform) gets a header of
            # its own when it has enough translation units to pay for
            # compiling it.
            get_target_property(sources ${target} SOURCES)
            list(FILTER sources INCLUDE REGEX "\\.cpp$")
            list(LENGTH sources units)
            if(QUORINDEL_UNITY_BUILD)
                math(EXPR units "(${units} + ${QUORINDEL_UNITY_BATCH_SIZE} - 1) / ${QUORINDEL_UNITY_BATCH_SIZE}")
            endif()
            if(units GREATER_EQUAL 3 AND links MATCHES "Qt6::Widgets")
                target_precompile_headers(${target} PRIVATE ${QUORINDEL_PCH_HEADERS})
            elseif(units GREATER_EQUAL 3)
                target_precompile_headers(${target} PRIVATE ${QUORINDEL_GUI_PCH_HEADERS})
            endif()
        endif()
    endforeach()
endfunction()
