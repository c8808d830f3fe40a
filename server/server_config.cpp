/*
 * Keeps only the file's path, and every read and every Write loads Config.ini again. Each call
 * therefore sees the file as it is on disk. Write saves the whole file back after setting the two
 * keys.
 */
#include "server/server_config.h"

#include <filesystem>

#include "platform/console/ini_file.h"

using platform::console::IniFile;

TServerINIConfig::TServerINIConfig(std::string folder) {
    if (folder.empty()) folder = std::filesystem::current_path().string() + "/";
    path_ = folder + kFileName;
}

int32_t TServerINIConfig::ServerPort(int32_t default_value) const {
    return IniFile::Load(path_).GetInteger(kSection, kPortKey, default_value);
}

std::string TServerINIConfig::ServerName(const std::string& default_value) const {
    return IniFile::Load(path_).GetString(kSection, kNameKey, default_value);
}

void TServerINIConfig::Write(int32_t port, const std::string& name) const {
    IniFile ini = IniFile::Load(path_);
    if (port != 0) ini.Set(kSection, kPortKey, std::to_string(port));
    ini.Set(kSection, kNameKey, name);
    ini.Save(path_);
}
