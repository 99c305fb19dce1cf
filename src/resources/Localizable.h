#pragma once

#include "commonui/views/Localized.h"

// Accessors of the "Localizable" string table: each key is also its own
// default text.
namespace Localizable {

// The resource of `key` in the "Localizable" table.
LocalizedStringResource resource(const char* key);

// Text sizes.
inline LocalizedStringResource VerySmall() {
    return resource("VerySmall");
}
inline LocalizedStringResource Small() {
    return resource("Small");
}
inline LocalizedStringResource Normal() {
    return resource("Normal");
}
inline LocalizedStringResource Large() {
    return resource("Large");
}
inline LocalizedStringResource VeryLarge() {
    return resource("VeryLarge");
}
// Where translated documents are saved.
inline LocalizedStringResource Askeachtime() {
    return resource("Askeachtime");
}
inline LocalizedStringResource Downloads() {
    return resource("Downloads");
}
inline LocalizedStringResource Otherlocation() {
    return resource("Otherlocation");
}
// What the selected-text shortcut opens.
inline LocalizedStringResource Smallwindow() {
    return resource("Smallwindow");
}
inline LocalizedStringResource Mainwindow() {
    return resource("Mainwindow");
}

} // namespace Localizable
