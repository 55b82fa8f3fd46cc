#pragma once

// Which network failures mean that the machine could not reach the network
// at all, as opposed to a server that answered badly. Network errors travel
// as QNetworkReply::NetworkError codes (the "network" error domain).

#include <cstdint>

namespace brackwyn::platform::NetworkErrors {

// True for the codes of an unreachable network: connection refused, remote
// host closed the connection (the connection was lost), host not found (no
// name lookup possible), timed out, temporary network failure, network
// session failed (no usable interface) and background request not allowed
// (the system keeps this program off the network).
bool isOfflineCode(std::int64_t code);

}  // namespace brackwyn::platform::NetworkErrors
