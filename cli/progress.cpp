/*
 * Turns the comparison's progress texts into running totals of cycles and bytes, and formats byte
 * counts for people. Each text names a row and a cycle: the cycle tells how far into that row's
 * file the comparison is, and a change of row moves the previous row's bytes into the finished
 * total.
 */
#include "cli/progress.h"

#include <cstdio>

#include "app/globals.h"
#include "app/main_state.h"

namespace ds::cli {

namespace {

// The decimal number at text[pos...], advancing pos; -1 when there is none.
long long number_at(std::u16string_view text, std::size_t& pos) {
    long long v = -1;
    while (pos < text.size() && text[pos] >= u'0' && text[pos] <= u'9') {
        v = (v < 0 ? 0 : v * 10) + (text[pos] - u'0');
        ++pos;
    }
    return v;
}

}  // namespace

void check_meter::on_message(std::u16string_view msg) {
    constexpr std::u16string_view head = u"进度:", mid = u" 比较: ";
    if (msg.substr(0, head.size()) != head) return;
    std::size_t pos = head.size();
    const long long row = number_at(msg, pos);
    // Searching from behind the row number passes over the "/" and the row count.
    const auto at = msg.find(mid, pos);
    if (row < 1 || at == std::u16string_view::npos) return;
    pos = at + mid.size();
    const long long cycle = number_at(msg, pos);
    if (cycle < 1) return;
    ++cycles_;
    if (row != row_) {
        done_ += current_;
        current_ = 0;
        row_ = static_cast<long>(row);
    }
    const auto size =
        static_cast<std::uint64_t>(dw_2_.getitemint(row_, icol_filesizebyte).value_or(0));
    const std::uint64_t upto = static_cast<std::uint64_t>(cycle) * compare_block_size;
    // The last block may be partly filled: a file of 2.5 blocks at cycle 3 counts 2.5, not 3.
    current_ = upto < size ? upto : size;
}

std::string human_bytes(std::uint64_t n) {
    const char* units[] = {"B", "KiB", "MiB", "GiB", "TiB"};
    double v = static_cast<double>(n);
    int u = 0;
    // 1536 is divided once and prints as "1.5 KiB"; from 1024 TiB up the unit stays TiB.
    while (v >= 1024 && u < 4) {
        v /= 1024;
        ++u;
    }
    char buf[32];
    std::snprintf(buf, sizeof buf, u == 0 ? "%.0f %s" : "%.1f %s", v, units[u]);
    return buf;
}

}  // namespace ds::cli
