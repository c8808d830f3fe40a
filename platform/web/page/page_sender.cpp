#include "platform/web/page/page_sender.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "platform/web/page/json_text.h"
#include "platform/web/page/page_diff.h"

namespace platform::web {

void PageSender::Detach(uint64_t socket) {
    std::lock_guard lock(mu_);
    sockets_.erase(socket);
}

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
    if (ev.socket == 0) return true;
    std::lock_guard lock(mu_);
    auto it = sockets_.find(ev.socket);
    if (it == sockets_.end()) return false;
    it->second.ack = std::max(it->second.ack, ev.seq);
    if (ev.kind == "hello") {
        it->second.needs_full = it->second.greeted = true;
        it->second.edits = ev.edits;
        it->second.keeps = ev.keeps;
    }
    return true;
}

void PageSender::SendWholePage(uint64_t socket) {
    std::lock_guard lock(mu_);
    if (auto it = sockets_.find(socket); it != sockets_.end()) it->second.needs_full = true;
}

std::string PageSender::LastHtml() const {
    std::lock_guard lock(mu_);
    return kept_.empty() ? std::string() : kept_.front().html;
}

namespace {

// ,"edit":[...],"n":N, or empty when the edits would not be shorter than the page.
std::string EditsMember(std::string_view before, std::string_view after, size_t utf16_length) {
    std::string out = ",\"edit\":";
    if (!AppendPageEdits(before, after, out)) return {};
    return out + ",\"n\":" + std::to_string(utf16_length);
}

// ,"fx":[...] when there are effects.
void AppendEffects(std::string& msg, const std::vector<std::string>& effects) {
    if (effects.empty()) return;
    msg += ",\"fx\":[";
    for (size_t i = 0; i < effects.size(); ++i) msg += (i ? "," : "") + effects[i];
    msg += "]";
}

}  // namespace

void PageSender::Send(std::string html, std::string title, const std::vector<std::string>& effects,
                      bool force, std::string page) {
    // Every greeted socket that does not need the whole page received every render since its
    // last whole page, so it holds the last render, and a socket that keeps texts holds the kept
    // renders made since then. The edits from each are made once for all sockets that take them
    // (this thread alone writes kept_, and handles the hellos that change what a socket takes).
    static const std::string kNothing;
    const std::string& last_html = kept_.empty() ? kNothing : kept_.front().html;
    const std::string& last_page = kept_.empty() ? kNothing : kept_.front().page;
    const bool html_changed = html != last_html || page != last_page;
    const bool title_changed = title != last_title_;
    const uint64_t number = html_changed ? renders_ + 1 : kept_.empty() ? 0 : kept_.front().number;
    size_t back_to = 0;  // the kept render of the form shown again, 0 when none
    if (page != last_page)
        for (size_t i = 1; i < kept_.size() && back_to == 0; ++i)
            if (kept_[i].page == page) back_to = i;
    const auto holds_back_to = [&](const Socket& s) {
        return back_to > 0 && back_to < s.keeps && kept_[back_to].number >= s.holds_from;
    };
    bool last_wanted = false, back_wanted = false;
    if (html_changed && !force) {
        std::lock_guard lock(mu_);
        for (const auto& [id, s] : sockets_)
            if (s.greeted && s.edits && !s.needs_full && !s.owes_page)
                (holds_back_to(s) ? back_wanted : last_wanted) = true;
    }
    std::string last_edits, back_edits;
    if (last_wanted || back_wanted) {
        const size_t length = Utf16Length(html);
        if (back_wanted) back_edits = EditsMember(kept_[back_to].html, html, length);
        if (last_wanted || (back_wanted && back_edits.empty()))
            last_edits = EditsMember(last_html, html, length);
    }
    {
        std::lock_guard lock(mu_);
        std::string whole_title;  // ,"title":"..."
        std::string whole_html;   // ,"html":"..."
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
        std::string page_member;  // ,"k":"..."
        const auto name_member = [&]() -> const std::string& {
            if (page_member.empty()) page_member = ",\"k\":" + nlohmann::json(page).dump();
            return page_member;
        };
        const std::string back_member =  // ,"b":"..."
            back_edits.empty() ? std::string()
                               : ",\"b\":" + nlohmann::json(kept_[back_to].page).dump();
        size_t keep = 1;  // renders worth keeping: as many as a socket keeps
        size_t session_bytes = 0;
        for (const auto& [id, s] : sockets_) session_bytes += s.sink->Queued().bytes;
        for (auto& [id, s] : sockets_) {
            if (!s.greeted) continue;
            keep = std::max(keep, std::min(s.keeps, kKeptPages));
            // A page that waited gets the whole page when it missed a render.
            const bool full = s.needs_full || force || s.owes_page;
            if (!full && !html_changed && !title_changed && effects.empty() &&
                s.owed_effects.empty() && s.ack == s.sent_ack)
                continue;
            if (MustWait(s, session_bytes)) {
                s.behind = true;
                s.owes_page = full || html_changed || title_changed;
                s.owed_effects.insert(s.owed_effects.end(), effects.begin(), effects.end());
                if (s.owed_effects.size() > kMaxOwedEffects)
                    s.owed_effects.erase(s.owed_effects.begin(),
                                         s.owed_effects.end() - kMaxOwedEffects);
                continue;
            }
            std::string msg = "{\"t\":\"r\",\"ack\":" + std::to_string(s.ack);
            if (full || title_changed) msg += title_member();
            const bool back = holds_back_to(s) && !back_edits.empty();
            const std::string& edits = back ? back_edits : last_edits;
            if (full || (html_changed && (edits.empty() || !s.edits))) {
                msg += html_member();
                s.holds_from = number;
            } else if (html_changed) {
                if (back) msg += back_member;
                msg += edits;
            }
            // The form's name comes with a whole page, and with edits that show another form.
            if (s.keeps > 0 && (full || (html_changed && page != last_page))) msg += name_member();
            if (!effects.empty() || !s.owed_effects.empty()) {
                s.owed_effects.insert(s.owed_effects.end(), effects.begin(), effects.end());
                AppendEffects(msg, s.owed_effects);
            }
            msg += "}";
            s.sent_ack = s.ack;
            s.needs_full = s.behind = s.owes_page = false;
            s.owed_effects.clear();
            session_bytes += msg.size();
            // Under the lock: in order with the messages Drained sends from other threads.
            s.sink->Send(std::move(msg));
        }
        if (html_changed) {
            if (back_to > 0)
                kept_.erase(kept_.begin() + static_cast<long>(back_to));
            else if (!kept_.empty() && page == last_page)
                kept_.erase(kept_.begin());
            html.shrink_to_fit();  // a render is made in a roomy buffer: keep only the text
            kept_.insert(kept_.begin(), KeptRender{std::move(page), std::move(html), number});
            renders_ = number;
        }
        if (kept_.size() > keep) kept_.resize(keep);
        if (title_changed) last_title_ = std::move(title);
    }
}

bool PageSender::MustWait(const Socket& s, size_t session_bytes) const {
    const Backlog q = s.sink->Queued();
    return q.messages > 0 &&
           (q.messages >= limits_.page_messages || q.bytes >= limits_.page_bytes ||
            session_bytes >= limits_.session_bytes || q.address_bytes >= limits_.address_bytes);
}

std::string PageSender::CatchUpLocked(Socket& s) {
    const bool page = s.owes_page || s.needs_full;
    if (page && kept_.empty()) return {};  // nothing rendered yet: the first render goes to it
    std::string msg = "{\"t\":\"r\",\"ack\":" + std::to_string(s.ack);
    if (page) {
        // The last render whole: the page may have missed any number of them.
        const KeptRender& last = kept_.front();
        msg += ",\"title\":" + nlohmann::json(last_title_).dump() + ",\"html\":";
        AppendJsonString(msg, last.html);
        if (s.keeps > 0) msg += ",\"k\":" + nlohmann::json(last.page).dump();
        s.holds_from = last.number;
    } else if (s.owed_effects.empty() && s.ack == s.sent_ack) {
        msg.clear();
    }
    if (!msg.empty()) {
        AppendEffects(msg, s.owed_effects);
        msg += "}";
    }
    s.behind = s.owes_page = s.needs_full = false;
    s.sent_ack = s.ack;
    s.owed_effects.clear();
    return msg;
}

void PageSender::Drained(uint64_t socket) {
    std::lock_guard lock(mu_);
    auto it = sockets_.find(socket);
    if (it == sockets_.end() || !it->second.behind) return;
    size_t session_bytes = 0;
    for (const auto& [id, s] : sockets_) session_bytes += s.sink->Queued().bytes;
    if (MustWait(it->second, session_bytes)) return;
    std::string msg = CatchUpLocked(it->second);
    if (!msg.empty()) it->second.sink->Send(std::move(msg));
}

}  // namespace platform::web
