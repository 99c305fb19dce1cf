#pragma once

#include "services/account/AccountTokenStorage.h"

#include <functional>
#include <vector>

namespace testsupport {

// A token store in memory. It can stand for a keyring that does not answer
// (`available` false) and can hold reads back until told, like a keyring
// that answers late. A held read reports the token stored when it was asked.
class FakeAccountTokenStorage final : public AccountTokenStorage {
public:
    std::optional<QString> token;
    bool available = true;
    bool holdReads = false;
    int writes = 0;
    int removes = 0;

    void read(ReadCompletion completion) override {
        AccountTokenReadResult result{available, available ? token : std::nullopt};
        if (!holdReads)
            return completion(result);
        m_heldReads.push_back([completion, result] { completion(result); });
    }
    void write(const QString& value, Completion completion = {}) override {
        ++writes;
        if (available)
            token = value;
        if (completion)
            completion(available);
    }
    void remove(Completion completion = {}) override {
        ++removes;
        if (available)
            token.reset();
        if (completion)
            completion(available);
    }

    int heldReads() const { return static_cast<int>(m_heldReads.size()); }
    void releaseReads() {
        holdReads = false;
        const auto held = std::exchange(m_heldReads, {});
        for (const auto& answer : held)
            answer();
    }

private:
    std::vector<std::function<void()>> m_heldReads;
};

} // namespace testsupport
