#pragma once

#include "platform/LoginItem.h"

// A login item that records what it was asked and can be told to fail.
class FakeLoginItem final : public platform::LoginItem {
public:
    std::optional<QString> failure;
    int registrations = 0;
    int unregistrations = 0;
    bool registered = false;

    std::optional<QString> registerItem() override {
        ++registrations;
        if (!failure)
            registered = true;
        return failure;
    }
    std::optional<QString> unregisterItem() override {
        ++unregistrations;
        if (!failure)
            registered = false;
        return failure;
    }
    bool isRegistered() const override { return registered; }
};
