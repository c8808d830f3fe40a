/*
 * Keeps a session's attached sockets and, under mu_, builds for each greeted socket the message it
 * needs; the sinks' Send and Close run after the lock is let go. Acknowledge records how far each
 * socket's events are handled and the hello that lets a socket receive and says whether it takes
 * edits. Send sends the handled acknowledgement, the title and the whole HTML when needed or
 * changed (or edits from last_html_ for sockets that take edits), and the effects.
 */
#include "platform/web/page_sender.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "platform/web/json_text.h"
#include "platform/web/page_diff.h"

namespace platform::web {

// The sink is not closed, only released with its entry.
void PageSender::Detach(uint64_t socket) {
    std::lock_guard lock(mu_);
    sockets_.erase(socket);
}

// The sockets taken out are returned unclosed; `oldest` stays empty here. A `keep` not attached
// detaches every socket.
PageSender::Detached PageSender::DetachAllBut(uint64_t keep) {
    Detached out;
    std::lock_guard lock(mu_);
    for (auto it = sockets_.begin(); it != sockets_.end();) {
        if (it->first == keep) {
            ++it;
            continue;
        }
        out.sinks.push_back(it->second.sink);
        out.ids.push_back(it->first);
        it = sockets_.erase(it);
    }
    return out;
}

// Swapped under the lock so Close runs without mu_ held; a socket attached after the swap is not
// closed here.
void PageSender::CloseAll() {
    std::map<uint64_t, Socket> sockets;
    {
        std::lock_guard lock(mu_);
        sockets.swap(sockets_);
    }
    for (auto& [id, s] : sockets) s.sink->Close();
}

size_t PageSender::Count() const {
    std::lock_guard lock(mu_);
    return sockets_.size();
}

std::string PageSender::AddressOf(uint64_t socket) const {
    std::lock_guard lock(mu_);
    auto it = sockets_.find(socket);
    return it == sockets_.end() ? std::string() : it->second.address;
}

bool PageSender::Acknowledge(const ClientEvent& ev) {
    // In-process events always count as acknowledged.
    if (ev.socket == 0) return true;
    std::lock_guard lock(mu_);
    auto it = sockets_.find(ev.socket);
    if (it == sockets_.end()) return false;
    // ack only grows: a lower seq arriving late leaves it as is.
    it->second.ack = std::max(it->second.ack, ev.seq);
    if (ev.kind == "hello") {
        // Before its hello Send skips the socket; after it, the next message carries the whole
        // page.
        it->second.needs_full = it->second.greeted = true;
        it->second.edits = ev.edits;
    }
    return true;
}

std::string PageSender::LastHtml() const {
    std::lock_guard lock(mu_);
    return last_html_;
}

void PageSender::Send(std::string html, std::string title, const std::vector<std::string>& effects,
                      bool force) {
    // Every greeted socket that does not need the whole page received every render since its
    // last whole page: the last render is what it holds, and the edits from it are made once
    // for all that take edits (this thread alone writes last_html_, and handles the hellos
    // that make a socket take edits or need the whole page).
    const bool html_changed = html != last_html_;
    const bool title_changed = title != last_title_;
    bool edits_wanted = false;
    // With force every socket gets the whole page, so no edits are made.
    if (html_changed && !force) {
        std::lock_guard lock(mu_);
        for (const auto& [id, s] : sockets_) edits_wanted |= s.greeted && s.edits && !s.needs_full;
    }
    std::string edits;  // ,"edit":[...],"n":N
    if (edits_wanted) {
        edits = ",\"edit\":";
        // When the edits cannot be made, edits stays empty and sockets that take edits get the
        // whole HTML; "n" is the new HTML's length in UTF-16 units.
        if (AppendPageEdits(last_html_, html, edits))
            edits += ",\"n\":" + std::to_string(Utf16Length(html));
        else
            edits.clear();
    }
    std::vector<std::pair<std::shared_ptr<ClientSink>, std::string>> out;
    {
        std::lock_guard lock(mu_);
        std::string whole_title;  // ,"title":"..."
        std::string whole_html;   // ,"html":"..."
        // The title and HTML members are built at most once per Send and shared by every socket
        // that needs them.
        const auto title_member = [&]() -> const std::string& {
            if (whole_title.empty()) whole_title = ",\"title\":" + nlohmann::json(title).dump();
            return whole_title;
        };
        const auto html_member = [&]() -> const std::string& {
            if (whole_html.empty()) {
                whole_html = ",\"html\":";
                AppendJsonString(whole_html, html);
            }
            return whole_html;
        };
        for (auto& [id, s] : sockets_) {
            if (!s.greeted) continue;
            const bool full = s.needs_full || force;
            // A socket with nothing new (no change, no effects, no new acknowledgement) gets no
            // message.
            if (!full && !html_changed && !title_changed && effects.empty() && s.ack == s.sent_ack)
                continue;
            std::string msg = "{\"t\":\"r\",\"ack\":" + std::to_string(s.ack);
            if (full || title_changed) msg += title_member();
            if (full || (html_changed && (edits.empty() || !s.edits)))
                msg += html_member();
            else if (html_changed)
                msg += edits;
            if (!effects.empty()) {
                msg += ",\"fx\":[";
                for (size_t i = 0; i < effects.size(); ++i) msg += (i ? "," : "") + effects[i];
                msg += "]";
            }
            msg += "}";
            // Counted as sent here, under the lock, before the sink has sent anything.
            s.sent_ack = s.ack;
            s.needs_full = false;
            out.emplace_back(s.sink, std::move(msg));
        }
        // last_html_ changes only after every message is built, since the edits were made from the
        // old HTML.
        if (html_changed) last_html_ = std::move(html);
        if (title_changed) last_title_ = std::move(title);
    }
    // Sent after unlocking, so a slow or blocking sink does not hold mu_.
    for (auto& [sink, msg] : out) sink->Send(std::move(msg));
}

}  // namespace platform::web
