#pragma once
// The FINS UDP client on QUdpSocket, without waiting. The socket is connected to the peer, so
// the system drops datagrams from any other sender; a host name is looked up in the background.

#include "link/udp_port.h"

#include <memory>

namespace plc {

std::unique_ptr<UdpPort> CreateQtUdpPort();

}  // namespace plc
