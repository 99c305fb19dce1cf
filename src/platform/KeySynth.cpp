#include "platform/KeySynth.h"

#include "platform/X11Connection.h"

#include <QCoreApplication>
#include <QList>
#include <cstdlib>
#include <xcb/xtest.h>

namespace platform {

namespace {

KeySynth* g_testSynth = nullptr;

constexpr xcb_keysym_t kControlL = 0xffe3;
constexpr xcb_keysym_t kShiftL = 0xffe1;
constexpr xcb_keysym_t kLowerV = 0x0076;
constexpr xcb_keysym_t kLowerC = 0x0063;
constexpr xcb_keysym_t kInsert = 0xff63;

// Key strokes through the XTEST extension of the session's X server.
class XTestKeySynth final : public KeySynth {
public:
    explicit XTestKeySynth(x11::Connection* connection) : m_x(connection) {}

    bool isAvailable() const override { return true; }
    bool postPaste() override { return postChord(kControlL, kLowerV); }
    bool postCopy() override { return postChord(kControlL, kLowerC); }
    bool postTerminalPaste() override { return postChord(kShiftL, kInsert); }

private:
    // The modifier down, key down, key up, modifier up, with no delay
    // between. Modifier keys still held (those of the shortcut that asked
    // for the chord) are let go first, or Control+Alt+Shift+C would reach
    // the application instead of Control+C.
    bool postChord(xcb_keysym_t modifier, xcb_keysym_t key) {
        const xcb_keycode_t modifierCode = keycodeOf(modifier);
        const xcb_keycode_t code = keycodeOf(key);
        if (!modifierCode || !code)
            return false;
        xcb_connection_t* c = m_x->raw();
        const auto fake = [c](quint8 type, xcb_keycode_t keycode) {
            xcb_test_fake_input(c, type, keycode, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        };
        for (xcb_keycode_t held : heldModifierKeys())
            fake(XCB_KEY_RELEASE, held);
        fake(XCB_KEY_PRESS, modifierCode);
        fake(XCB_KEY_PRESS, code);
        fake(XCB_KEY_RELEASE, code);
        fake(XCB_KEY_RELEASE, modifierCode);
        m_x->flush();
        return true;
    }

    // The key codes of Shift, Control, Alt, Super and the third-level shift
    // that are down now (Caps Lock and Num Lock are left alone).
    QList<xcb_keycode_t> heldModifierKeys() const {
        xcb_connection_t* c = m_x->raw();
        QList<xcb_keycode_t> result;
        xcb_query_keymap_reply_t* keys =
            xcb_query_keymap_reply(c, xcb_query_keymap(c), nullptr);
        xcb_get_modifier_mapping_reply_t* map =
            xcb_get_modifier_mapping_reply(c, xcb_get_modifier_mapping(c), nullptr);
        if (keys && map) {
            const xcb_keycode_t* codes = xcb_get_modifier_mapping_keycodes(map);
            const int perModifier = map->keycodes_per_modifier;
            // Rows: Shift, Lock, Control, Mod1 (Alt), Mod2 (Num Lock), Mod3,
            // Mod4 (Super), Mod5 (third level).
            for (int row : {0, 2, 3, 5, 6, 7})
                for (int i = 0; i < perModifier; ++i) {
                    const xcb_keycode_t code = codes[row * perModifier + i];
                    if (code && (keys->keys[code / 8] & (1 << (code % 8))) &&
                        !result.contains(code))
                        result.append(code);
                }
        }
        std::free(keys);
        std::free(map);
        return result;
    }

    // The first key code that produces `keysym` in any column of the
    // current keyboard mapping, read afresh since layouts can change.
    xcb_keycode_t keycodeOf(xcb_keysym_t keysym) const {
        xcb_connection_t* c = m_x->raw();
        const xcb_setup_t* setup = xcb_get_setup(c);
        const int count = setup->max_keycode - setup->min_keycode + 1;
        xcb_get_keyboard_mapping_reply_t* reply = xcb_get_keyboard_mapping_reply(
            c, xcb_get_keyboard_mapping(c, setup->min_keycode, count), nullptr);
        if (!reply)
            return 0;
        const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(reply);
        const int perCode = reply->keysyms_per_keycode;
        xcb_keycode_t found = 0;
        for (int i = 0; i < count && !found; ++i)
            for (int j = 0; j < perCode; ++j)
                if (syms[i * perCode + j] == keysym) {
                    found = static_cast<xcb_keycode_t>(setup->min_keycode + i);
                    break;
                }
        std::free(reply);
        return found;
    }

    x11::Connection* m_x;
};

} // namespace

KeySynth& KeySynth::shared() {
    if (g_testSynth)
        return *g_testSynth;
    static KeySynth* instance = makeKeySynth().release();
    return *instance;
}

void KeySynth::setSharedForTesting(KeySynth* synth) {
    g_testSynth = synth;
}

std::unique_ptr<KeySynth> makeKeySynth() {
    x11::Connection* connection = x11::Connection::shared();
    if (!connection)
        return std::make_unique<NullKeySynth>();
    const xcb_query_extension_reply_t* xtest =
        xcb_get_extension_data(connection->raw(), &xcb_test_id);
    if (!xtest || !xtest->present)
        return std::make_unique<NullKeySynth>();
    return std::make_unique<XTestKeySynth>(connection);
}

} // namespace platform
