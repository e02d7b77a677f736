// Layout units of the window definitions and their size in pixels: at 96 dpi one
// unit is 7/32 of a pixel across and 1/4 of a pixel down; other dpi scale it.
#pragma once

#include <QRect>
#include <cmath>

namespace ds::ui {

class units {
  public:
    explicit units(double dpi = 96.0) : scale_(dpi / 96.0) {}

    [[nodiscard]] int x(int u) const {
        return static_cast<int>(std::lround(u * 7.0 / 32.0 * scale_));
    }
    [[nodiscard]] int y(int u) const { return static_cast<int>(std::lround(u / 4.0 * scale_)); }
    [[nodiscard]] QRect rect(int left, int top, int width, int height) const {
        return {x(left), y(top), x(width), y(height)};
    }
    [[nodiscard]] double scale() const { return scale_; }

  private:
    double scale_;
};

}  // namespace ds::ui
