/*
 * Follows an error's underlying causes from the outside in and answers true at the first network
 * error with an offline code, false when the chain or limit runs out.
 */
#include "shell/NetworkRecoveryPolicy.h"

#include "platform/NetworkErrors.h"

namespace brackwyn {

bool NetworkRecoveryPolicy::isOffline(const ReportedError& error)
{
    const ReportedError* current = &error;
    for (int examined = 1; current && examined <= maxErrorsExamined; ++examined) {
        if (current->domain == ErrorDomain::network && platform::NetworkErrors::isOfflineCode(current->code))
            return true;
        current = current->underlying.get();
    }
    return false;
}

}  // namespace brackwyn
