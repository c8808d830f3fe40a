// Working folder and INI settings.
#include <algorithm>
#include <filesystem>
#include <system_error>

#include "data/helpers.h"
#include "platform/console/ini_file.h"

namespace fs = std::filesystem;

std::string ObterPastaApp(const std::string& subpasta) {
    std::error_code ec;
    std::string pasta = fs::current_path(ec).string();
    if (pasta.empty() || pasta.back() != '/') pasta += '/';
    if (subpasta.empty()) return pasta;
    std::string sub = subpasta;
    // Backslashes become slashes, so a Windows-style subpath names nested folders.
    std::replace(sub.begin(), sub.end(), '\\', '/');
    pasta += sub;
    // Creation errors land in ec and are dropped; the path is returned whether or not the folder
    // exists.
    if (!fs::is_directory(pasta, ec)) fs::create_directories(pasta, ec);
    if (pasta.back() != '/') pasta += '/';
    return pasta;
}

std::string LerIni(const std::string& arquivo, const std::string& secao, const std::string& chave,
                   const std::string& padrao) {
    platform::console::IniFile ini = platform::console::IniFile::Load(arquivo);
    std::string resultado = ini.Get(secao, chave).value_or(padrao);
    // Blank means spaces and tabs only. The write happens only for a blank result, so a missing
    // key with a non-blank default is returned but not stored.
    bool vazio = resultado.find_first_not_of(" \t") == std::string::npos;
    if (vazio) {
        ini.Set(secao, chave, padrao);
        ini.Save(arquivo);
    }
    return resultado;
}
