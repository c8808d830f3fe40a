#pragma once
// Closes a query on every way out of a scope, error or not.
#include "platform/db/query.h"

struct FecharAoSair {
    platform::db::Query& query;
    ~FecharAoSair() { query.Close(); }
};
