#pragma once
// The UDP status channel: one socket sends text datagrams to the broadcast address
// (the "broadcast" setting) on the send port, another listens on the listen port
// and hands each datagram, with the sender's address, to a callback on the main thread.

#include <functional>
#include <string>

namespace kivra::data {

// Called once per received datagram: the sender's IPv4 address in dotted form and the text.
using TUDPProcessFunction = std::function<void(const std::string& AIP, const std::string& AText)>;

// Bytes read from one datagram; a longer one is cut there.
inline constexpr int kUdpBufferSize = 2018;
inline constexpr int kUdpStatusPort = 3027;

// Creates the sockets on the first call, stores the callback and sets up each socket whose
// port is above 0. The listener binds listenAddress (the server takes every IPv4 address).
// Raises std::runtime_error when a socket cannot be bound.
void UdpStart(int ASendPort, int AListenPort, TUDPProcessFunction ACallback,
              const std::string& listenAddress = "0.0.0.0");
// Sends AText as one datagram to the address broadcast on the send port. Always 0: a failed
// send loses its datagram, and is logged with its errno, once a minute while sends keep failing.
int UdpSend(const std::string& AText, const std::string& broadcast);
// Frees the sockets; the next UdpStart creates them anew. Call it before the application
// object goes away.
void UdpStop();

// The status text {"port":P,"processid":ID}, written compactly.
std::string udpStatusText(int port, long long processId);

}  // namespace kivra::data
