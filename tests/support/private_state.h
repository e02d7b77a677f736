// A state folder of the test process's own (XDG_STATE_HOME and, on Windows,
// LOCALAPPDATA in a fresh temporary folder), so no test writes the
// real home and no test sees another's journals. Set before main by including
// this header; removed when the process ends. One made inside a test gives the
// variables back their values when it goes, so the tests after it in the same
// process (all of them, under Wine) keep a state folder that exists.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace ds::testing {

class private_state_home {
  public:
    private_state_home() {
        namespace fs = std::filesystem;
        std::error_code ec;
        std::random_device rd;
        for (int i = 0; i < 16 && root_.empty(); ++i) {
            const fs::path p = fs::temp_directory_path(ec) /
                               ("ds-state-" + std::to_string(rd()) + std::to_string(rd()));
            if (fs::create_directory(p, ec)) root_ = p;
        }
        if (root_.empty()) return;
        fs::create_directories(root_ / "state", ec);
        keep("XDG_STATE_HOME");
#ifdef _WIN32
        keep("LOCALAPPDATA");
#endif
        set("XDG_STATE_HOME", (root_ / "state").string());
#ifdef _WIN32
        set("LOCALAPPDATA", (root_ / "state").string());
#endif
    }
    ~private_state_home() {
        for (const auto& [name, value] : before_) {
            if (value)
                set(name, *value);
            else
                unset(name);
        }
        std::error_code ec;
        if (!root_.empty()) std::filesystem::remove_all(root_, ec);
    }
    private_state_home(const private_state_home&) = delete;
    private_state_home& operator=(const private_state_home&) = delete;
    [[nodiscard]] std::filesystem::path state() const { return root_ / "state"; }

  private:
    void keep(const char* name) {
        const char* v = std::getenv(name);
        before_.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
    }
    static void unset(const char* name) {
#ifdef _WIN32
        (void)_putenv_s(name, "");
#else
        (void)::unsetenv(name);
#endif
    }
    static void set(const char* name, const std::string& value) {
#ifdef _WIN32
        (void)_putenv_s(name, value.c_str());
#else
        (void)::setenv(name, value.c_str(), 1);
#endif
    }
    std::filesystem::path root_;
    std::vector<std::pair<const char*, std::optional<std::string>>> before_;
};

inline private_state_home private_state;

}  // namespace ds::testing
