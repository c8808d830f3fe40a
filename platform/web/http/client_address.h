#pragma once
// Who the client is behind a reverse proxy: the address and scheme a trusted proxy forwards
// (`X-Forwarded-For`, else `Forwarded`; `X-Forwarded-Proto`), and the key that per-address
// limits count by. Headers from any other peer are ignored: anyone can write them.
#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/network_v4.hpp>
#include <boost/asio/ip/network_v6.hpp>
#include <boost/beast/http/fields.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace platform::web {

// The proxies whose forwarding headers are believed: single addresses or ranges.
class TrustedProxies {
  public:
    TrustedProxies() = default;  // believes nobody
    // A list separated by commas or blanks, e.g. "127.0.0.1, ::1, 10.0.0.0/8". Throws
    // std::invalid_argument naming the first entry that is neither an address nor a range.
    static TrustedProxies Parse(std::string_view list);

    bool Contains(const boost::asio::ip::address& address) const;
    bool Empty() const { return v4_.empty() && v6_.empty(); }

  private:
    std::vector<boost::asio::ip::network_v4> v4_;
    std::vector<boost::asio::ip::network_v6> v6_;
};

struct ClientOrigin {
    boost::asio::ip::address address;
    bool https = false;
};

// The client of a request that came from `peer`. From a trusted peer: the right-most forwarded
// address that is not itself a trusted proxy (an entry that is no address, such as "unknown",
// ends the walk at the hop that wrote it) and the scheme of that hop; otherwise the peer
// itself over plain HTTP.
ClientOrigin ResolveClient(const boost::asio::ip::address& peer,
                           const boost::beast::http::fields& headers,
                           const TrustedProxies& trusted);

// An IPv4 address seen through an IPv6 socket ("::ffff:1.2.3.4") as the IPv4 address.
boost::asio::ip::address Unmapped(const boost::asio::ip::address& address);

// The key per-address limits count by: an IPv4 address as it is, an IPv6 address by its /64
// ("2001:db8:1:2::/64"), the block one home or office is usually given.
std::string AddressKey(const boost::asio::ip::address& address);

}  // namespace platform::web
