#pragma once

#include <QImage>
#include <functional>

namespace platform {

// Lets the user drag a rectangle over a frozen picture of the screen under
// the pointer and hands back that part of the picture. Main thread.
class ScreenRegionPicker {
public:
    // The picked part of the screen; a null image when the user cancelled
    // (Escape, a right click, an empty rectangle) or nothing could be shown.
    using Completion = std::function<void(QImage image)>;

    virtual ~ScreenRegionPicker() = default;

    // The picker of the running platform: a full-screen overlay where a
    // screen can be grabbed, else one that always cancels.
    static ScreenRegionPicker& shared();
    // Replaces what shared() answers (tests); nullptr restores the real one.
    static void setSharedForTesting(ScreenRegionPicker* picker);

    // Returns at once; the completion runs once, later, on the main thread.
    virtual void pick(Completion completion) = 0;
};

} // namespace platform
