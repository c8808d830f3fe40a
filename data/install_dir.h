#pragma once
// Where the files shipped with the server are (wwwroot/, img/). A working directory holds only
// what is the process's own (settings.ini, Login.ini, Config.ini, sql/, downloads/), so that
// several processes of one installation each need no more than that.
#include <filesystem>
#include <optional>
#include <string>

// True when `folder` holds the shipped files the server cannot work without.
bool HoldsShippedFiles(const std::filesystem::path& folder);

// The folder of the shipped files: `configured` when it is given (and holds them), else the
// first of the executable's folder and the two above it that holds them (an installed tree, or
// the build folder inside the source tree), else the working directory when it holds them.
// Nothing when none does.
std::optional<std::filesystem::path> FindInstallDir(const std::string& configured);

// The process's folder of shipped files followed by `subpasta`, ending in "/": the one set at
// start-up, otherwise the one beside the executable, otherwise the working directory of the
// moment.
std::string ObterPastaInstalacao(const std::string& subpasta = "");
void SetInstallDir(const std::filesystem::path& folder);
