/*
 * Resolves the real client of a request. When the connected peer is in the trusted list, the
 * forwarding headers are parsed into hops: X-Forwarded-For when it has any content, else
 * Forwarded. The hops are walked from the right until an address outside the list, or a hop with
 * no usable address, is reached; X-Forwarded-Proto, when present, overrides the scheme. Helpers
 * split values outside quotes, unquote them and parse nodes, folding IPv4-mapped IPv6 into IPv4.
 */
#include "platform/web/http/client_address.h"

#include <algorithm>
#include <optional>
#include <stdexcept>

namespace platform::web {

namespace ip = boost::asio::ip;

namespace {

std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
    // Lengths must match first, then bytes compare after lowering ASCII case, so "HTTPS" equals
    // "https" but "https " does not.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// Splits at `sep` outside double quotes.
std::vector<std::string_view> Split(std::string_view s, char sep) {
    std::vector<std::string_view> parts;
    bool quoted = false;
    size_t start = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        // Inside quotes, a backslash skips the next character, so an escaped quote or separator
        // does not end the quoted part.
        if (s[i] == '\\' && quoted) {
            ++i;
        } else if (s[i] == '"') {
            quoted = !quoted;
        } else if (s[i] == sep && !quoted) {
            parts.push_back(Trim(s.substr(start, i - start)));
            start = i + 1;
        }
    }
    // The tail after the last separator is always added, so the result has at least one element,
    // even for empty input.
    parts.push_back(Trim(s.substr(start)));
    return parts;
}

std::string Unquote(std::string_view v) {
    if (v.size() < 2 || v.front() != '"' || v.back() != '"') return std::string(v);
    std::string out;
    for (size_t i = 1; i + 1 < v.size(); ++i) {
        if (v[i] == '\\' && i + 2 < v.size()) ++i;
        out += v[i];
    }
    return out;
}

// A forwarded node: "1.2.3.4", "1.2.3.4:80", "[2001:db8::1]:80", "2001:db8::1"; nothing for
// "unknown", obfuscated names and anything else.
std::optional<ip::address> ParseNode(std::string_view node) {
    node = Trim(node);
    if (!node.empty() && node.front() == '[') {
        const size_t close = node.find(']');
        if (close == std::string_view::npos) return std::nullopt;
        const std::string_view rest = node.substr(close + 1);
        // After the bracket only a port may follow, as in "[2001:db8::1]:80"; any other text
        // rejects the node.
        if (!rest.empty() && rest.front() != ':') return std::nullopt;
        node = node.substr(1, close - 1);
        boost::system::error_code ec;
        const ip::address_v6 a = ip::make_address_v6(node, ec);
        if (ec || a.scope_id() != 0) return std::nullopt;
        return Unmapped(ip::address(a));
    }
    if (std::count(node.begin(), node.end(), ':') == 1) node = node.substr(0, node.find(':'));
    boost::system::error_code ec;
    const ip::address a = ip::make_address(node, ec);
    if (ec || (a.is_v6() && a.to_v6().scope_id() != 0)) return std::nullopt;
    return Unmapped(a);
}

// One hop of the forwarding chain, in the order the proxies wrote them (client first).
struct Hop {
    std::optional<ip::address> address;
    std::optional<bool> https;  // the scheme, when the hop names one
};

std::string JoinedValues(const boost::beast::http::fields& headers, std::string_view name) {
    std::string joined;
    auto [begin, end] = headers.equal_range(name);
    for (auto it = begin; it != end; ++it) {
        if (!joined.empty()) joined += ',';
        joined += std::string_view(it->value().data(), it->value().size());
    }
    return joined;
}

std::vector<Hop> HopsFromXForwardedFor(std::string_view value) {
    std::vector<Hop> hops;
    for (std::string_view entry : Split(value, ','))
        if (!entry.empty()) hops.push_back({ParseNode(entry), std::nullopt});
    return hops;
}

std::vector<Hop> HopsFromForwarded(std::string_view value) {
    std::vector<Hop> hops;
    for (std::string_view element : Split(value, ',')) {
        if (element.empty()) continue;
        Hop hop;
        for (std::string_view pair : Split(element, ';')) {
            const size_t eq = pair.find('=');
            if (eq == std::string_view::npos) continue;
            const std::string_view key = Trim(pair.substr(0, eq));
            const std::string value_text = Unquote(Trim(pair.substr(eq + 1)));
            if (EqualsNoCase(key, "for")) hop.address = ParseNode(value_text);
            if (EqualsNoCase(key, "proto")) hop.https = EqualsNoCase(value_text, "https");
        }
        hops.push_back(hop);
    }
    return hops;
}

}  // namespace

TrustedProxies TrustedProxies::Parse(std::string_view list) {
    TrustedProxies trusted;
    for (std::string_view rest = list; !rest.empty();) {
        // Entries end at a comma, space or tab; runs of separators yield empty entries, which are
        // skipped.
        const size_t end = rest.find_first_of(", \t");
        const std::string entry(rest.substr(0, end));
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        if (entry.empty()) continue;
        boost::system::error_code ec;
        if (entry.find('/') == std::string::npos) {
            const ip::address a = Unmapped(ip::make_address(entry, ec));
            // A single address becomes a /32 or /128 network, so Contains matches it like any
            // range.
            if (!ec && a.is_v4()) trusted.v4_.emplace_back(a.to_v4(), 32);
            if (!ec && a.is_v6()) trusted.v6_.emplace_back(a.to_v6(), 128);
        } else if (entry.find(':') == std::string::npos) {
            trusted.v4_.push_back(ip::make_network_v4(entry, ec).canonical());
        } else {
            trusted.v6_.push_back(ip::make_network_v6(entry, ec).canonical());
        }
        if (ec)
            throw std::invalid_argument("trusted proxies: '" + entry +
                                        "' is neither an address nor an address range");
    }
    return trusted;
}

bool TrustedProxies::Contains(const ip::address& address) const {
    const ip::address a = Unmapped(address);
    if (a.is_v4()) {
        const ip::network_v4 self(a.to_v4(), 32);
        return std::any_of(v4_.begin(), v4_.end(), [&](const ip::network_v4& n) {
            // A /32 or /128 of the address is compared with each range, matching both an exact
            // entry and any range containing it.
            return self == n || self.is_subnet_of(n);
        });
    }
    const ip::network_v6 self(a.to_v6(), 128);
    return std::any_of(v6_.begin(), v6_.end(), [&](const ip::network_v6& n) {
        return self == n || self.is_subnet_of(n);
    });
}

ClientOrigin ResolveClient(const ip::address& peer, const boost::beast::http::fields& headers,
                           const TrustedProxies& trusted) {
    ClientOrigin client{Unmapped(peer), false};
    // An untrusted peer's headers are not read at all.
    if (!trusted.Contains(client.address)) return client;

    // Proxies manage X-Forwarded-For far more often than Forwarded, and pass on the other one
    // as the client wrote it: the first is believed when both came.
    const std::string xff = JoinedValues(headers, "X-Forwarded-For");
    const std::vector<Hop> hops = !Trim(xff).empty()
                                      ? HopsFromXForwardedFor(xff)
                                      : HopsFromForwarded(JoinedValues(headers, "Forwarded"));
    std::optional<bool> https;
    for (auto hop = hops.rbegin(); hop != hops.rend(); ++hop) {
        // The scheme is taken before the address check, so it is the scheme of the hop where the
        // walk stops.
        https = hop->https;
        if (!hop->address) break;  // nothing is known beyond the hop that wrote this
        client.address = *hop->address;
        if (!trusted.Contains(client.address)) break;
    }
    const std::vector<std::string_view> protos = Split(JoinedValues(headers, "X-Forwarded-Proto"), ',');
    // Only the last X-Forwarded-Proto value counts; with no such header, Split yields one empty
    // value and the scheme from the hops stays.
    if (!protos.back().empty()) https = EqualsNoCase(protos.back(), "https");
    client.https = https.value_or(false);
    return client;
}

ip::address Unmapped(const ip::address& address) {
    if (address.is_v6() && address.to_v6().is_v4_mapped())
        return ip::make_address_v4(ip::v4_mapped, address.to_v6());
    return address;
}

std::string AddressKey(const ip::address& address) {
    const ip::address a = Unmapped(address);
    if (a.is_v4()) return a.to_string();
    ip::address_v6::bytes_type bytes = a.to_v6().to_bytes();
    // The low 64 bits are zeroed, so 2001:db8:1:2:a:b:c:d becomes "2001:db8:1:2::/64" and every
    // address in one /64 shares a key.
    std::fill(bytes.begin() + 8, bytes.end(), 0);
    return ip::address_v6(bytes).to_string() + "/64";
}

}  // namespace platform::web
