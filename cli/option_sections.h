// The option table's sections, each beside the functions that take its values:
// what is scanned (options_scan.cpp), what is checked and printed
// (options_check.cpp), what becomes of the copies and the rest
// (options_act.cpp). option_table() puts them together in this order.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cli/options.h"

namespace ds::cli {

[[nodiscard]] std::span<const option_def> scan_option_section();
[[nodiscard]] std::span<const option_def> check_option_section();
[[nodiscard]] std::span<const option_def> action_option_section();

// An option that only sets a flag.
template <bool options::*flag>
bool set(options& o, std::string_view, std::string&) {
    o.*flag = true;
    return true;
}

// An option whose value is a file name.
template <std::optional<std::string> options::*file, const char* name>
bool take_file(options& o, std::string_view v, std::string& error) {
    if (v.empty()) {
        error = std::string(name) + " needs a file name";
        return false;
    }
    o.*file = std::string(v);
    return true;
}

// The names of an option, one by one ("-q", "--quiet").
[[nodiscard]] std::vector<std::string_view> names_of(const option_def& d);

// A whole number of 1 or more (digits only), 0 otherwise.
[[nodiscard]] int positive_number(std::string_view s);

}  // namespace ds::cli
