// The command line's progress texts: what each long command has done so far,
// read from the texts it sets in the progress window.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "grid/grid.h"

namespace ds::cli {

// Follows the duplicate check through the comparison's texts
// ("进度:" row "/" rows " 比较: " cycle "..." path): cycles and bytes compared.
class check_meter {
  public:
    explicit check_meter(const grid& dw_2) : dw_2_(dw_2) {}
    void on_message(std::u16string_view msg);

    [[nodiscard]] long long cycles() const { return cycles_; }
    // Bytes of the later files compared so far (both files hold as many).
    [[nodiscard]] std::uint64_t bytes() const { return done_ + current_; }

  private:
    const grid& dw_2_;
    long long cycles_ = 0;
    long row_ = 0;
    std::uint64_t done_ = 0, current_ = 0;
};

// "1.5 MiB", "2.3 GiB" ...
std::string human_bytes(std::uint64_t n);

}  // namespace ds::cli
