/*
 * Fills a record with callbacks that do nothing, so its app functions can be called without
 * testing for empty ones.
 */
#include "ui/apps/ApplicationActions.h"

namespace brackwyn {

ApplicationActions ApplicationActions::inert()
{
    const auto none = [](const InstalledApp&) {};
    const auto noneOf = [](const std::vector<InstalledApp>&) {};
    const auto no = [](const InstalledApp&) { return false; };
    // Matched by position: keep the fields' declared order.
    return ApplicationActions{none, none, none, none, none, no, none, noneOf, noneOf, noneOf, no, no, noneOf,
                              NodeActions::inert()};
}

}  // namespace brackwyn
