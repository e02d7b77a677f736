// The application object: names the program; the window runtime opens w_main.
#pragma once

#include <string_view>

namespace ds {

class dupsweeper {
  public:
    static constexpr std::u16string_view app_name = u"dupsweeper";
    static constexpr std::string_view app_name_utf8 = "dupsweeper";
};

}  // namespace ds
