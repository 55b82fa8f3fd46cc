#pragma once

// What the Trash tests share: a scripted authentication, a scripted Trash
// service for what the real one cannot do (throw, or hold a listing at a
// gate), and items made by hand.

#include "platform/PathText.h"
#include "removal/TrashService.h"
#include "support/Gate.h"
#include "screens/trash/TrashViewModel.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace brackwyn {

// Authentication as a person at the prompt answers it: each request waits
// until the test answers, oldest first.
struct ScriptedAuthorize {
    std::vector<std::string> reasons;
    std::deque<std::function<void(AuthorizationResult)>> pending;

    TrashViewModel::Authorize function()
    {
        return [this](std::string reason, std::function<void(AuthorizationResult)> done) {
            reasons.push_back(std::move(reason));
            pending.push_back(std::move(done));
        };
    }
    void answer(AuthorizationResult result)
    {
        ASSERT_FALSE(pending.empty());
        auto done = std::move(pending.front());
        pending.pop_front();
        done(std::move(result));
    }
};

// A service whose answers the test writes, for what the real one cannot do:
// throw, or hold a listing at a gate while something else happens.
class ScriptedTrash final : public TrashServicing {
public:
    using Listing = std::function<std::expected<std::vector<TrashItem>, TrashListError>()>;

    void queueListing(Listing listing, testing::Gate* gate = nullptr)
    {
        std::lock_guard lock(mutex_);
        listings_.push_back({std::move(listing), gate});
    }
    void setDeletion(TrashDeletionResult result)
    {
        std::lock_guard lock(mutex_);
        deletion_ = std::move(result);
    }

    std::expected<std::vector<TrashItem>, TrashListError> listItems(std::stop_token) const override
    {
        Entry entry;
        {
            std::lock_guard lock(mutex_);
            if (listings_.empty()) return std::vector<TrashItem>();
            entry = std::move(listings_.front());
            listings_.pop_front();
        }
        if (entry.gate) entry.gate->pass();
        return entry.listing();
    }
    TrashDeletionResult deletePermanently(const std::vector<TrashItem>&) const override
    {
        std::lock_guard lock(mutex_);
        return deletion_;
    }

private:
    struct Entry {
        Listing listing;
        testing::Gate* gate = nullptr;
    };
    mutable std::mutex mutex_;
    mutable std::deque<Entry> listings_;
    TrashDeletionResult deletion_;
};

// An item as a listing that examined it gives it (any identity will do
// here); `examined` false: one the listing could not examine.
inline TrashItem item(const std::string& url, std::optional<std::int64_t> size, bool examined = true)
{
    TrashItem i;
    i.url = url;
    i.name = platform::PathText::lastPathComponent(url);
    i.size = size;
    if (examined) i.listedIdentity = platform::SecureFs::Identity{1, std::hash<std::string>{}(url)};
    return i;
}

}  // namespace brackwyn
