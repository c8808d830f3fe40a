#pragma once
// The web server's settings file Config.ini in the working directory: the listening port and
// the server name of section "D2Bridge Server Config", read at start-up and written back when
// the server starts, so the next start offers them again.
#include <cstdint>
#include <string>

class TServerINIConfig {
  public:
    static constexpr const char* kFileName = "Config.ini";
    static constexpr const char* kSection = "D2Bridge Server Config";
    static constexpr const char* kPortKey = "Server Port";
    static constexpr const char* kNameKey = "Server Name";

    // `folder` ends in "/" (the working directory by default).
    explicit TServerINIConfig(std::string folder = "");

    // The key's value, or `default_value` when the key is missing (or, for the port, not a
    // whole number).
    int32_t ServerPort(int32_t default_value) const;
    std::string ServerName(const std::string& default_value) const;

    // Writes both keys, keeping the rest of the file. Port 0 (any free port) is not written:
    // the file keeps the port it had.
    void Write(int32_t port, const std::string& name) const;

    const std::string& Path() const { return path_; }

  private:
    std::string path_;
};
