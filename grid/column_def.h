// What a grid's columns are: their types, their values as the generic accessors
// see them, and the definition of one column.
#pragma once

#include <cstdint>
#include <string>
#include <variant>

#include "base/datetime.h"

namespace ds {

enum class coltype { i32, i64, real, str, datetime };

// A cell value as the generic accessors see it. monostate = no value.
using cell_value = std::variant<std::monostate, std::int64_t, double, std::u16string, datetime>;

struct column_def {
    std::string name;  // e.g. "filegroup"; used by setfilter
    coltype type;
    cell_value initial;      // value of a new row
    std::u16string heading;  // heading text of the text export
};

}  // namespace ds
