#pragma once

#include <memory>

namespace platform {

// Synthesised key strokes sent to whichever window has the keyboard focus,
// through the X server's XTEST extension. The platform's copy and paste
// chords are Control+C and Control+V; terminal emulators paste with
// Shift+Insert. Elsewhere (Wayland, no display,
// the offscreen platform) nothing can be sent. Main thread only.
class KeySynth {
public:
    virtual ~KeySynth() = default;

    // The key synthesiser of the running platform.
    static KeySynth& shared();
    // Replaces what shared() answers (tests); nullptr restores the real one.
    static void setSharedForTesting(KeySynth* synth);

    virtual bool isAvailable() const = 0;
    // Control+V: key down, then key up at once. False when nothing was sent.
    virtual bool postPaste() = 0;
    // Control+C, likewise.
    virtual bool postCopy() = 0;
    // Shift+Insert, which every common terminal emulator reads as a paste
    // (of the highlighted text in some, of the clipboard in others), likewise.
    virtual bool postTerminalPaste() = 0;
};

// Sends nothing.
class NullKeySynth final : public KeySynth {
public:
    bool isAvailable() const override { return false; }
    bool postPaste() override { return false; }
    bool postCopy() override { return false; }
    bool postTerminalPaste() override { return false; }
};

// The XTEST synthesiser when Qt runs on xcb and the server offers XTEST,
// else a NullKeySynth.
std::unique_ptr<KeySynth> makeKeySynth();

} // namespace platform
