/*
 * Defines the C library's sending, connecting, socket option and lookup functions under their own
 * names, so calls that resolve to this executable pass through here before reaching the real ones.
 * While recording is on, the wrappers note the destination, group or name and whether it belongs
 * to this machine. sendto and sendmsg also ask UdpLoss whether to swallow the datagram, and do so
 * whether or not recording is on. The record list is shared between calling threads under a mutex,
 * while the on/off flag is atomic.
 */
#include "tests/common/webrtc/outbound_traffic_recorder.hpp"

#include <arpa/inet.h>
#include <dlfcn.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>

#include "tests/common/webrtc/udp_loss.hpp"

namespace quorvex::webrtc::testing {
namespace {

std::atomic<bool> recording{false};

std::mutex& recordsMutex() {
  static std::mutex mutex;
  return mutex;
}

// A function-local static is built on first use. The wrappers may be called while other globals
// are still being set up, when a plain global might not be constructed yet.
std::vector<OutboundTrafficRecorder::Record>& storedRecords() {
  static std::vector<OutboundTrafficRecorder::Record> records;
  return records;
}

// Numeric text of an IPv4 or IPv6 address without port; "" for other families.
std::string numericHost(const sockaddr* address) {
  char text[INET6_ADDRSTRLEN] = {};
  if (address->sa_family == AF_INET) {
    inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(address)->sin_addr, text, sizeof text);
  } else if (address->sa_family == AF_INET6) {
    inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr, text, sizeof text);
  }
  return text;
}

int portOf(const sockaddr* address) {
  if (address->sa_family == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in*>(address)->sin_port);
  return ntohs(reinterpret_cast<const sockaddr_in6*>(address)->sin6_port);
}

void record(const char* what, std::string address, bool local) {
  std::lock_guard lock(recordsMutex());
  storedRecords().push_back({what, std::move(address), local});
}

void recordDestination(const char* what, const void* name, socklen_t length) {
  // A connected socket sends with a null name; its destination was noted at connect, if recording
  // was on by then. The length check makes sure the family field may be read.
  if (!recording.load() || name == nullptr || length < socklen_t(sizeof(sa_family_t))) return;
  const auto* address = static_cast<const sockaddr*>(name);
  // Local sockets (D-Bus, netlink to the kernel) never leave the machine.
  if (address->sa_family != AF_INET && address->sa_family != AF_INET6) return;
  const std::string host = numericHost(address);
  record(what, host + " port " + std::to_string(portOf(address)), OutboundTrafficRecorder::isLocalAddress(host));
}

void recordGroup(const void* group, int family) {
  char text[INET6_ADDRSTRLEN] = {};
  inet_ntop(family, group, text, sizeof text);
  record("join", text, false);  // any multicast group is beyond this machine
}

// RTLD_NEXT searches the objects loaded after this one and so finds the library's function; a
// plain lookup could find the wrapper here, which would then call itself forever.
template <typename Function>
Function real(const char* name) {
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

}  // namespace

void OutboundTrafficRecorder::start() {
  {
    // Old records go before the flag is raised, so entries of the new run are not wiped with them.
    std::lock_guard lock(recordsMutex());
    storedRecords().clear();
  }
  recording = true;
}

void OutboundTrafficRecorder::stop() { recording = false; }

std::vector<OutboundTrafficRecorder::Record> OutboundTrafficRecorder::records() {
  std::lock_guard lock(recordsMutex());
  return storedRecords();
}

bool OutboundTrafficRecorder::isLocalAddress(const std::string& address) {
  // A link-local address names its interface after "%"; the address alone identifies it here.
  const std::string numericAddress = address.substr(0, address.find('%'));
  in_addr v4{};
  in6_addr v6{};
  if (inet_pton(AF_INET, numericAddress.c_str(), &v4) == 1) {
    // Host byte order puts the first octet in the top 8 bits, so the whole 127 block counts as
    // loopback, not just its best-known address.
    const std::uint32_t host = ntohl(v4.s_addr);
    if ((host >> 24) == 127 || host == 0) return true;
  } else if (inet_pton(AF_INET6, numericAddress.c_str(), &v6) == 1) {
    if (IN6_IS_ADDR_LOOPBACK(&v6) || IN6_IS_ADDR_UNSPECIFIED(&v6)) return true;
    // An IPv4 address wrapped in IPv6 is judged by its IPv4 tail, the text after the last colon.
    if (IN6_IS_ADDR_V4MAPPED(&v6)) return isLocalAddress(numericAddress.substr(numericAddress.rfind(':') + 1));
  } else {
    return false;
  }
  ifaddrs* interfaces = nullptr;
  if (getifaddrs(&interfaces) != 0) return false;
  bool own = false;
  // numericHost gives an empty string for interface entries of other families, such as packet
  // sockets, so they match nothing.
  for (ifaddrs* entry = interfaces; entry != nullptr && !own; entry = entry->ifa_next) {
    if (entry->ifa_addr != nullptr) own = numericHost(entry->ifa_addr) == numericAddress;
  }
  freeifaddrs(interfaces);
  return own;
}

}  // namespace quorvex::webrtc::testing

using quorvex::webrtc::testing::OutboundTrafficRecorder;
using quorvex::webrtc::testing::UdpLoss;
namespace recorder = quorvex::webrtc::testing;

extern "C" {

ssize_t sendto(int socket, const void* buffer, size_t length, int flags, const sockaddr* address,
               socklen_t addressLength) {
  // Looked up on the first call and kept; C++ guarantees that concurrent first calls initialise it
  // once.
  static const auto next = recorder::real<ssize_t (*)(int, const void*, size_t, int, const sockaddr*, socklen_t)>("sendto");
  // Noted before the loss check, so a datagram that is dropped still shows where it was headed.
  recorder::recordDestination("send", address, addressLength);
  if (UdpLoss::drops(socket, length)) return ssize_t(length);  // lost on the way, as UDP does
  return next(socket, buffer, length, flags, address, addressLength);
}

ssize_t sendmsg(int socket, const msghdr* message, int flags) {
  static const auto next = recorder::real<ssize_t (*)(int, const msghdr*, int)>("sendmsg");
  if (message != nullptr) recorder::recordDestination("send", message->msg_name, message->msg_namelen);
  if (message != nullptr) {
    std::size_t length = 0;
    // A message may be gathered from several buffers; its size is their sum, which is also what a
    // successful datagram send reports.
    for (std::size_t i = 0; i < message->msg_iovlen; ++i) length += message->msg_iov[i].iov_len;
    if (UdpLoss::drops(socket, length)) return ssize_t(length);
  }
  return next(socket, message, flags);
}

int sendmmsg(int socket, mmsghdr* messages, unsigned int count, int flags) {
  static const auto next = recorder::real<int (*)(int, mmsghdr*, unsigned int, int)>("sendmmsg");
  for (unsigned int i = 0; messages != nullptr && i < count; ++i) {
    recorder::recordDestination("send", messages[i].msg_hdr.msg_name, messages[i].msg_hdr.msg_namelen);
  }
  return next(socket, messages, count, flags);
}

int connect(int socket, const sockaddr* address, socklen_t addressLength) {
  static const auto next = recorder::real<int (*)(int, const sockaddr*, socklen_t)>("connect");
  recorder::recordDestination("connect", address, addressLength);
  return next(socket, address, addressLength);
}

int setsockopt(int socket, int level, int name, const void* value, socklen_t length) {
  static const auto next = recorder::real<int (*)(int, int, int, const void*, socklen_t)>("setsockopt");
  if (recorder::recording.load() && value != nullptr) {
    if (level == IPPROTO_IP && (name == IP_ADD_MEMBERSHIP || name == IP_ADD_SOURCE_MEMBERSHIP) &&
        length >= socklen_t(sizeof(in_addr))) {
      // ip_mreq_source begins with the same group field as ip_mreq, so one cast serves both
      // options.
      recorder::recordGroup(&static_cast<const ip_mreq*>(value)->imr_multiaddr, AF_INET);
    } else if (level == IPPROTO_IPV6 && name == IPV6_ADD_MEMBERSHIP && length >= socklen_t(sizeof(in6_addr))) {
      recorder::recordGroup(&static_cast<const ipv6_mreq*>(value)->ipv6mr_multiaddr, AF_INET6);
    } else if ((level == IPPROTO_IP || level == IPPROTO_IPV6) &&
               (name == MCAST_JOIN_GROUP || name == MCAST_JOIN_SOURCE_GROUP) &&
               length >= socklen_t(sizeof(group_req))) {
      // group_source_req starts with the same interface and group fields, so both options can be
      // read as group_req.
      const auto& group = static_cast<const group_req*>(value)->gr_group;
      recorder::record("join", recorder::numericHost(reinterpret_cast<const sockaddr*>(&group)), false);
    }
  }
  return next(socket, level, name, value, length);
}

int getaddrinfo(const char* node, const char* service, const addrinfo* hints, addrinfo** result) {
  static const auto next =
      recorder::real<int (*)(const char*, const char*, const addrinfo*, addrinfo**)>("getaddrinfo");
  if (recorder::recording.load() && node != nullptr) {
    const std::string name = node;
    // A name that is not a numeric address fails both parses in isLocalAddress and counts as
    // outside, localhost excepted.
    recorder::record("lookup", name, name == "localhost" || OutboundTrafficRecorder::isLocalAddress(name));
  }
  return next(node, service, hints, result);
}

}  // extern "C"
