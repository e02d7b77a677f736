// The program's state folder and the files it keeps there for itself, each held
// with an exclusive lock while it is open, so two running programs never share
// one.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "fs/os_error.h"

namespace ds::plat {

// $XDG_STATE_HOME/dupsweeper (default ~/.local/state/dupsweeper), made for the
// owner only when missing; %LOCALAPPDATA%\dupsweeper on Windows. nullopt when
// there is none or it cannot be made (*os: why, when the system said).
[[nodiscard]] std::optional<std::u16string> state_folder(std::error_code* os = nullptr);

// Makes the folder and those above it that are missing, new ones for the owner
// only; done when it is a folder.
[[nodiscard]] result make_private_folder(const std::u16string& path);

// This process's id: a journal made before a fork is the parent's.
[[nodiscard]] std::uint64_t this_process();

class locked_file {
  public:
    // Makes the new file `path` (never an existing one) and locks it; the folder
    // is flushed, so the file outlives a crash. *os: why not.
    [[nodiscard]] static std::optional<locked_file> create_new(const std::u16string& path,
                                                               std::error_code* os = nullptr);
    // Opens the existing file `path` and locks it without waiting; nullopt (and
    // *busy true) while another holds it.
    [[nodiscard]] static std::optional<locked_file> try_open(const std::u16string& path,
                                                             bool* busy);
    ~locked_file();
    locked_file(locked_file&& o) noexcept;
    locked_file& operator=(locked_file&& o) noexcept;
    locked_file(const locked_file&) = delete;
    locked_file& operator=(const locked_file&) = delete;

    // Appends the bytes at the end; with durable, they are on the disk when it
    // is done.
    [[nodiscard]] result append(std::string_view bytes, bool durable);
    [[nodiscard]] std::optional<std::string> read_all();
    // Empties the file.
    [[nodiscard]] result truncate();
    // Removes the file's name; the lock stays until this object goes.
    [[nodiscard]] result remove();

  private:
    locked_file() = default;
    void close();
    std::intptr_t native_ = -1;
    std::u16string path_;
};

}  // namespace ds::plat
