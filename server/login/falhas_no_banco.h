#pragma once
// The sign-in guard's counts kept in the database, so that every server process on it counts
// every process's failures (tables LOGIN_FALHAS and LOGIN_ENTRADAS of db/schema.sql, made here
// when missing). Each command commits at once: a failure is in the database before its answer
// is sent, and a process that dies loses none.
//
// Cost: an attempt reads its keys with one indexed select; a failure writes its keys (one
// short transaction for them all); an accepted sign-in deletes the name's failures only when there
// were some, and writes that the name signed in from the address once a day per address.
// Times are the processes' wall clocks in milliseconds since 1970 (the servers' clocks must
// agree, as NTP keeps them), read anew for each command: a step of a process's wall clock (NTP
// setting it right, a machine paused) shifts nothing it reads or writes afterwards.
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "server/login/tentativas_login.h"

namespace platform::db {
class Connection;
}

class FalhasNoBanco : public ContagensCompartilhadas {
  public:
    using Parede = std::function<std::chrono::system_clock::time_point()>;
    // `conexao`: open (a session's; it holds no attachment between commands). `parede`: the
    // wall clock.
    explicit FalhasNoBanco(platform::db::Connection& conexao,
                           Parede parede = std::chrono::system_clock::now)
        : conexao_(conexao), parede_(std::move(parede)) {}

    std::optional<Leitura> Ler(const std::vector<std::string>& chaves, const std::string& entrada,
                               Relogio::time_point agora) override;
    std::map<std::string, Contagem> Falhou(const std::vector<std::string>& chaves,
                                           Relogio::time_point agora,
                                           const Atraso& atraso) override;
    std::optional<Relogio::time_point> TomarVez(const std::string& chave, Relogio::time_point agora,
                                                std::chrono::milliseconds atraso) override;
    void Esquecer(const std::string& chave) override;
    void Entrou(const std::string& entrada, Relogio::time_point agora) override;

    // A key as stored: up to 250 bytes; a longer one (a name longer than any user's) is cut,
    // with a hash of the whole at its end.
    static std::string Guardada(const std::string& chave);

  private:
    // Makes the tables when the database has none (once per process and database).
    bool Preparar();
    // Now and then, rows forgotten long ago go.
    void LimparFalhas(int64_t esquecida);
    void LimparEntradas(int64_t ms);
    // `agora` on the wall clock, in milliseconds.
    int64_t NaParede(Relogio::time_point agora) const;
    platform::db::Connection& conexao_;
    const Parede parede_;
};
