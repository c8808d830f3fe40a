#pragma once
// Turns the bytes a terminal in raw mode sends into keys.
#include <optional>
#include <string>

#include "platform/console/key_source.h"

namespace platform::console {

// Takes the first key off the front of `bytes`. Returns nullopt, taking nothing, when
// `bytes` is empty or holds only the start of a key and `more_may_come` is true; with
// `more_may_come` false such a start is taken as it is (a lone Escape is an ignored key).
// CR, LF and CR LF are Enter; BS and DEL are Backspace; escape sequences (arrows,
// function keys) and NUL are ignored keys; a UTF-8 sequence is one character.
std::optional<Key> DecodeKey(std::string& bytes, bool more_may_come);

}  // namespace platform::console
