#pragma once

// An owner authenticator for tests: it keeps every request until the test
// answers it, oldest first, as a person at the prompt would.

#include "platform/OwnerAuthentication.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace brackwyn::testing {

class ScriptedAuthenticator final : public platform::OwnerAuthenticator {
public:
    using Outcome = platform::OwnerAuthenticator::Outcome;

    void authenticate(const std::string& reason, std::function<void(Answer)> reply) override
    {
        reasons.push_back(reason);
        pending.push_back(std::move(reply));
    }

    void answer(Outcome outcome, std::string message = {})
    {
        ASSERT_FALSE(pending.empty());
        auto reply = std::move(pending.front());
        pending.pop_front();
        reply({outcome, std::move(message)});
    }

    std::vector<std::string> reasons;
    std::deque<std::function<void(Answer)>> pending;
};

}  // namespace brackwyn::testing
