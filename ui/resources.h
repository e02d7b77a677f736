// The images carried with the program (Qt resources of the static ui library).
#pragma once

#include <QIcon>

namespace ds::ui {

// Registers the resources once; the ui library is static, so nothing else pulls them in.
void init_resources();
QIcon app_icon();

}  // namespace ds::ui
