/*
 * Sorts network error codes into those that mean the network was out of reach and all others. An
 * unlisted code, including success and numbers Qt does not define, gives false.
 */
#include "platform/NetworkErrors.h"

#include <QNetworkReply>

namespace brackwyn::platform::NetworkErrors {

bool isOfflineCode(std::int64_t code)
{
    switch (code) {
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::TimeoutError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::BackgroundRequestNotAllowedError: return true;
    default: return false;
    }
}

}  // namespace brackwyn::platform::NetworkErrors
