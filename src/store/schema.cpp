/*
 * Linear look-ups over the fixed category, entity-table and host-table arrays from the header.
 * Each returns a pointer into those constexpr arrays, valid for the program's life, or nullptr
 * when no entry matches, and takes the first match in array order.
 */
#include "store/schema.h"

namespace unitarc::schema {

const Category* category(Kind kind) {
    for (const Category& c : categories)
        if (c.kind == kind) return &c;
    return nullptr;
}

// Compares the kind's number, so an int naming a non-material kind, such as 2 for BaseInfo, or
// naming no enumerator at all yields nullptr.
const Category* category(int kind) {
    for (const Category& c : categories)
        if (number(c.kind) == kind) return &c;
    return nullptr;
}

const Category* categoryByName(std::string_view name) {
    for (const Category& c : categories)
        if (c.name == name) return &c;
    return nullptr;
}

const Category* categoryByWriter(int writerNumber) {
    for (const Category& c : categories)
        if (c.writerNumber == writerNumber) return &c;
    return nullptr;
}

std::string_view categoryName(Kind kind) {
    const Category* c = category(kind);
    // An empty view, not a null pointer, marks no category: Kind::Entity gives "".
    return c ? c->name : std::string_view();
}

const Category* categoryByCode(std::string_view code) {
    for (const Category& c : categories)
        if (c.code == code) return &c;
    return nullptr;
}

const Category* categoryByTable(std::string_view table) {
    for (const Category& c : categories)
        if (c.table == table) return &c;
    return nullptr;
}

const Table* entityTable(std::string_view name) {
    for (const Table& t : entityTables)
        if (t.name == name) return &t;
    return nullptr;
}

const Table* hostTable(std::string_view name) {
    for (const Table& t : hostTables)
        if (t.name == name) return &t;
    return nullptr;
}

}  // namespace unitarc::schema
