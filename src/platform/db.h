#pragma once
// An ADO-like layer over SQLite: connections, queries with a client-side snapshot
// and a cursor, and streaming statements. Speaks the Jet SQL that the system writes.
#include "platform/db_connection.h"
#include "platform/db_jet.h"
#include "platform/db_query.h"
#include "platform/db_statement.h"
#include "platform/db_value.h"
