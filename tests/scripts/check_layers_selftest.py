#!/usr/bin/env python3
# Runs scripts/check-layers on copies of src/ with one wrong include or link
# planted in each, and checks that it refuses every one and still accepts the
# copy as it is and the forms that are allowed.
#   check_layers_selftest.py <source root>
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile

root = pathlib.Path(sys.argv[1]).resolve()
script = root / "scripts" / "check-layers"

# (what is planted, file under src/, text appended or a change of the file's
# text, expected to pass)
cases = [
    ("as it is", None, None, True),
    ("include in angle brackets, up", "core/PlantedCheck.cpp",
     "#include <registry/AppFacade.h>\n", False),
    ("include climbing out of its folder, up", "services/text/PlantedCheck.cpp",
     '#include "../../registry/AppFacade.h"\n', False),
    ("include climbing out of src/", "services/text/PlantedCheck.cpp",
     '#include "../../../tests/support/TempHome.h"\n', False),
    ("quoted include, sideways", "resources/PlantedCheck.cpp",
     '#include "OfflineTranslator/Package.h"\n', False),
    ("link up a floor", "core/CMakeLists.txt",
     "\ntarget_link_libraries(quorindel_core PUBLIC quorindel_registry)\n", False),
    ("link sideways", "resources/CMakeLists.txt",
     "\ntarget_link_libraries(quorindel_resources PRIVATE quorindel_offline)\n", False),
    ("module linking a library above it", "modules/CMakeLists.txt",
     "\nquorindel_add_module(planted SOURCES planted/Planted.cpp LIBS quorindel_shell)\n",
     False),
    ("include whose name climbs inside it, up", "services/text/PlantedCheck.cpp",
     '#include "flows/../registry/AppFacade.h"\n', False),
    ("include whose name climbs inside it, in angle brackets", "core/PlantedCheck.cpp",
     "#include <commonui/../shell/MainWindow.h>\n", False),
    ("Qt Widgets header through its module's folder", "services/text/PlantedCheck.cpp",
     "#include <QtWidgets/QMessageBox>\n", False),
    ("Qt Widgets module header, quoted", "core/PlantedCheck.cpp", '#include "QtWidgets"\n', False),
    ("Qt Widgets class header", "OfflineTranslator/PlantedCheck.cpp",
     "#include <QMessageBox>\n", False),
    ("Qt Widgets header in a platform header", "platform/PlantedCheck.h",
     "#include <QWidget>\n", False),
    ("Qt Widgets linked by a widget-free library", "services/CMakeLists.txt",
     "\ntarget_link_libraries(quorindel_services PRIVATE Qt6::Widgets)\n", False),
    ("widget-free library built without the guard", "core/CMakeLists.txt",
     lambda text: text.replace("quorindel_widget_free(quorindel_core)", ""), False),
    ("Qt Widgets in a platform source, Qt Gui on a widget-free floor",
     "platform/PlantedCheck.cpp", "#include <QWidget>\n", True),
    ("Qt Gui on a widget-free floor", "services/text/PlantedCheck.cpp",
     "#include <QGuiApplication>\n#include <QtGui/QImage>\n", True),
    ("include whose name climbs inside it, staying in its folder",
     "services/text/PlantedCheck.cpp", '#include "../text/../languages/LanguageItem.h"\n', True),
    ("relative include within its folder, system header in angle brackets",
     "services/text/PlantedCheck.cpp",
     '#include "../languages/LanguageItem.h"\n#include <QString>\n#include <core/AppState.h>\n',
     True),
    ("link down the floors", "flows/CMakeLists.txt",
     "\ntarget_link_libraries(quorindel_flows PRIVATE quorindel_services)\n", True),
]

failures = []
with tempfile.TemporaryDirectory() as scratch:
    for what, planted, text, passes in cases:
        copy = pathlib.Path(scratch) / "tree"
        if copy.exists():
            shutil.rmtree(copy)
        # Hard links make the copy cheap; the planted file is a file of its own.
        shutil.copytree(root / "src", copy / "src", copy_function=os.link)
        if planted:
            target = copy / "src" / planted
            original = target.read_text() if target.exists() else ""
            target.unlink(missing_ok=True)
            target.write_text(text(original) if callable(text) else original + text)
        run = subprocess.run([sys.executable, str(script), str(copy)],
                             capture_output=True, text=True)
        passed = run.returncode == 0
        if passed != passes:
            failures.append(f"{what}: check-layers {'passed' if passed else 'failed'}"
                            f" ({run.stderr.strip() or 'no message'})")
        elif not passes and planted.split("/")[-1] not in run.stderr and \
                planted.split("/")[0] not in run.stderr:
            failures.append(f"{what}: the message does not name the place: {run.stderr.strip()}")

tree = subprocess.run([sys.executable, str(script), str(root)], capture_output=True, text=True)
if tree.returncode != 0:
    failures.append(f"the source tree: {tree.stderr.strip()}")

for failure in failures:
    print(failure, file=sys.stderr)
sys.exit(1 if failures else 0)
