// The first visit of each screen, as a user makes it: the whole window on a
// private X server with a window manager, the onboarding done, the text
// screen restored; then a click on each tile of the flow selector in turn,
// timed from the click to
//   drawn:    the screen's first paint,
//   settled:  the end of the switch (its transition included).
// The web page screen's first visit starts the web engine; its second visit
// (the screen is kept) shows what that start costs. Then the window at rest
// on the text screen, the source text focused, before and after the web page
// screen was visited: the process's processor time and the window's repaints
// over 10 s.
//
//   bench_flow_visits

#include "registry/AppFacade.h"
#include "core/AppState.h"
#include "commonui/views/SystemFont.h"
#include "flows/bars/FlowSelectorController.h"
#include "platform/AppPaths.h"
#include "platform/WebEngineSetup.h"
#include "resources/ImageAssets.h"
#include "support/LocalRegistry.h"
#include "support/TempHome.h"
#include "shell/RootViewController.h"

#include "FakeBackendProcess.h"
#include "FakeBackendRegistry.h"
#include "ScreenBench.h"
#include "WindowBench.h"

#include <QApplication>
#include <QProcess>
#include <QPlainTextEdit>
#include <QTest>
#include <QTextEdit>
#include <cstdio>

namespace {

struct Visit {
    double drawn = -1;
    double settled = -1;
};

const char* flowName(ActiveFlowType flow) {
    switch (flow) {
    case ActiveFlowType::textTranslator:
        return "text";
    case ActiveFlowType::docTranslator:
        return "documents";
    case ActiveFlowType::imageTranslator:
        return "images";
    case ActiveFlowType::siteTranslator:
        return "web page";
    case ActiveFlowType::audioTranscriber:
        return "audio";
    default:
        return "other";
    }
}

Visit visit(RootViewController& root, FlowSelectorController* selector, int tile,
            bench::PaintCounter& paints) {
    const ActiveFlowType flow = selector->model()->buttons().at(tile).flowType;
    const ControllerID id = controllerID(flow);
    ViewController* before = root.controllerInCache(id);
    if (before && before->viewIfLoaded())
        paints.watch(before->viewIfLoaded());
    else
        paints.watch(nullptr);

    Visit result;
    QElapsedTimer timer;
    timer.start();
    QTest::mouseClick(selector->tiles().at(tile), Qt::LeftButton);
    bench::spinUntil(
        [&] {
            ViewController* controller = root.controllerInCache(id);
            QWidget* view = controller ? controller->viewIfLoaded() : nullptr;
            if (view && !before) {
                // A new screen: watch it from now on.
                paints.watch(view);
                before = controller;
            }
            if (result.drawn < 0 && view && paints.watchedPainted())
                result.drawn = timer.nsecsElapsed() / 1e6;
            if (result.settled < 0 && view && view->isVisible() && !selector->isTransitioning())
                result.settled = timer.nsecsElapsed() / 1e6;
            return result.drawn >= 0 && result.settled >= 0;
        },
        30000);
    return result;
}

// Focuses the text screen's first editable text, as a user who clicked into
// it (the window active, so its caret blinks).
void focusSourceText(QWidget* window) {
    for (auto* edit : window->findChildren<QPlainTextEdit*>())
        if (edit->isVisible() && !edit->isReadOnly()) {
            edit->setFocus();
            return;
        }
    for (auto* edit : window->findChildren<QTextEdit*>())
        if (edit->isVisible() && !edit->isReadOnly()) {
            edit->setFocus();
            return;
        }
}

void atRest(const char* when, QWidget* window, bench::PaintCounter& paints) {
    window->activateWindow();
    // Measured either way; the focus only makes the caret blink.
    if (!QTest::qWaitForWindowActive(window))
        std::fprintf(stderr, "the window did not become active\n");
    focusSourceText(window);
    bench::spinFor(3000);
    paints.reset();
    const double cpu = bench::processCpuMs();
    bench::spinFor(10000);
    std::printf("at rest on the text screen %s: %.0f ms of processor time and %d widget "
                "repaints over 10 s%s%s%s\n",
                when, bench::processCpuMs() - cpu, paints.paints(), paints.paints() ? " (" : "",
                qPrintable(paints.paintedClasses()), paints.paints() ? ")" : "");
}

} // namespace

int main(int argc, char** argv) {
    bench::WindowBench bench(argc, argv);
    if (!bench.ok())
        return 1;
    // The web page screen posts its page to the backend: the fake one on
    // loopback answers, as it does for every other benchmark.
    QProcess fake;
    const QStringList origins = bench::startFakeBackend(fake);
    if (origins.isEmpty()) {
        std::fprintf(stderr, "the fake backend did not start\n");
        return 1;
    }
    // No result cache: each visit asks anew, as at a first start.
    bench::buildRegistryOn(QUrl(origins.value(0)), [](quorl::registry::Factories& factories) {
        factories.apiCache = [] { return nullptr; };
    });
    quorl::app::appStateWritable()->setOnboardingCompleted(true);

    auto owner = std::make_unique<RootViewController>();
    RootViewController& root = *owner;
    root.view()->resize(1080, 761);
    root.view()->show();
    root.view()->activateWindow();
    if (!QTest::qWaitForWindowExposed(root.view())) {
        std::fprintf(stderr, "the window was never shown\n");
        return 1;
    }
    auto* selector =
        qobject_cast<FlowSelectorController*>(root.controllerInCache(ControllerID::flowSelector));
    if (!selector || selector->tiles().size() < 5) {
        std::fprintf(stderr, "no flow selector\n");
        return 1;
    }
    bench::PaintCounter paints(root.view());
    bench::spinFor(1000);
    atRest("before any other screen", root.view(), paints);

    // Every tile but the text one (shown at start), then the text screen
    // and the web page screen again.
    int siteTile = -1;
    for (int tile = 1; tile < selector->tiles().size(); ++tile) {
        const ActiveFlowType flow = selector->model()->buttons().at(tile).flowType;
        if (flow == ActiveFlowType::siteTranslator)
            siteTile = tile;
        const Visit first = visit(root, selector, tile, paints);
        std::printf("first visit, %-9s drawn %6.0f ms, settled %6.0f ms\n", flowName(flow),
                    first.drawn, first.settled);
        bench::spinFor(500);
    }
    const Visit text = visit(root, selector, 0, paints);
    std::printf("back to the text screen: drawn %.0f ms, settled %.0f ms\n", text.drawn,
                text.settled);
    bench::spinFor(500);
    if (siteTile >= 0) {
        const Visit again = visit(root, selector, siteTile, paints);
        std::printf("second visit, web page: drawn %.0f ms, settled %.0f ms (the first visit "
                    "above includes starting the web engine)\n",
                    again.drawn, again.settled);
        bench::spinFor(500);
        visit(root, selector, 0, paints);
    }
    atRest("after the web page screen was visited", root.view(), paints);
    owner.reset();
    quorl::registry::resetRegistry();
    fake.kill();
    fake.waitForFinished();
    return 0;
}
