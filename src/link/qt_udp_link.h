#pragma once
// The FINS UDP client on QUdpSocket, used blocking (no event loop needed). The socket is
// connected to the peer, so the system drops datagrams from any other sender.

#include "link/udp_link.h"

#include <memory>

namespace plc {

std::unique_ptr<UdpLink> CreateQtUdpLink();

}  // namespace plc
