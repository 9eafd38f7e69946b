// Ports on a network serial server: the port-map value rfc2217://host:port opens a
// connection to an RFC 2217 access server (rfc2217client.h) and puts it behind the
// same comm layer as a local port.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/ports/portbackend.h"

namespace win::detail {

// Null with error set: ERROR_INVALID_PARAMETER for a malformed value,
// ERROR_FILE_NOT_FOUND when no server answers at that address, ERROR_ACCESS_DENIED
// when the port is held by this process or the server serves another client.
std::unique_ptr<PortBackend> OpenRfc2217Port(const std::string &value, uint32_t &error);

}  // namespace win::detail
