#include "server/server_config.h"

#include <gtest/gtest.h>

#include "tests/server/temp_dir.h"

namespace {

TEST(ServerConfigTest, MissingFileOrKeysGiveTheDefaults) {
    TempDir dir;
    TServerINIConfig config(dir.Path() + "/");
    EXPECT_EQ(config.ServerPort(6303), 6303);
    EXPECT_EQ(config.ServerName("Brisquen  WebServer"), "Brisquen  WebServer");
    dir.Write("Config.ini", "[D2Bridge Server Config]\r\nOther=1\r\n");
    EXPECT_EQ(config.ServerPort(6303), 6303);
    EXPECT_EQ(config.ServerName("Brisquen  WebServer"), "Brisquen  WebServer");
}

TEST(ServerConfigTest, ReadsPortAndName) {
    TempDir dir;
    dir.Write("Config.ini", "[D2Bridge Server Config]\r\nServer Port=8080\r\nServer Name=Loja\r\n");
    TServerINIConfig config(dir.Path() + "/");
    EXPECT_EQ(config.ServerPort(6303), 8080);
    EXPECT_EQ(config.ServerName("x"), "Loja");
}

TEST(ServerConfigTest, PortThatIsNotANumberGivesTheDefault) {
    TempDir dir;
    dir.Write("Config.ini", "[D2Bridge Server Config]\nServer Port=oito\n");
    EXPECT_EQ(TServerINIConfig(dir.Path() + "/").ServerPort(6303), 6303);
}

TEST(ServerConfigTest, WriteBackKeepsOtherSettingsAndSkipsPortZero) {
    TempDir dir;
    dir.Write("Config.ini",
              "[D2Bridge Server Config]\r\nServer Port=6303\r\nLog=1\r\n[Outra]\r\nx=y\r\n");
    TServerINIConfig config(dir.Path() + "/");
    config.Write(8080, "Loja  Centro");
    EXPECT_EQ(dir.Read("Config.ini"),
              "[D2Bridge Server Config]\r\nServer Port=8080\r\nLog=1\r\n"
              "Server Name=Loja  Centro\r\n[Outra]\r\nx=y\r\n");
    config.Write(0, "Outro");
    EXPECT_EQ(config.ServerPort(1), 8080);
    EXPECT_EQ(config.ServerName(""), "Outro");
}

}  // namespace
