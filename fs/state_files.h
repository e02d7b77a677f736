// The program's state folder and the files it keeps there for itself, each held
// with an exclusive lock while it is open, so two running programs never share
// one.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "fs/folders.h"
#include "fs/os_error.h"

namespace ds::plat {

// The state folder's text, $XDG_STATE_HOME/dupsweeper (default
// ~/.local/state/dupsweeper; %LOCALAPPDATA%\dupsweeper on Windows), whether it
// exists or not; nullopt when there is none.
[[nodiscard]] std::optional<std::u16string> state_folder_path();
// The state folder held open: made for the user alone (0700) when `make` and it
// is missing, so nothing is made before something is written. Used only when
// it is a folder of its own (not a link), owned by the user and writable by no
// one else (POSIX: no write bit for group or others); another's folder, or one
// others may write, is refused (*os: a refusal), so nothing another user made
// steers the program. nullopt when missing and not made (*os: missing).
[[nodiscard]] std::optional<held_folder> hold_state_folder(bool make,
                                                           std::error_code* os = nullptr);
// A folder of a held private folder (the state folder's "actions"), by the same
// rules.
[[nodiscard]] std::optional<held_folder> hold_private_folder_in(const held_folder& dir,
                                                                std::u16string_view name, bool make,
                                                                std::error_code* os = nullptr);
// The file `name` of the folder is one the user may trust, by the one rule of
// fs/owned_files.h (on Windows: a file that is no reparse point, the state
// folder being the user's own).
[[nodiscard]] bool own_private_file(const held_folder& dir, std::u16string_view name);

// Makes the folder and those above it that are missing, new ones for the owner
// only; done when it is a folder.
[[nodiscard]] result make_private_folder(const std::u16string& path);

// This process's id: a journal made before a fork is the parent's.
[[nodiscard]] std::uint64_t this_process();

class locked_file {
  public:
    // Makes the new file `name` in the folder (never an existing one, never
    // through a link) for the user alone and locks it; the folder is flushed,
    // so the file outlives a crash. *os: why not.
    [[nodiscard]] static std::optional<locked_file> create_new(const held_folder& dir,
                                                               std::u16string_view name,
                                                               std::error_code* os = nullptr);
    // Opens the existing file `name` of the folder and locks it without
    // waiting; nullopt (and *busy true) while another holds it. Only a file the
    // user may trust (own_private_file) is opened.
    [[nodiscard]] static std::optional<locked_file> try_open(const held_folder& dir,
                                                             std::u16string_view name, bool* busy);
    // The same by path (its folder reached as the path leads).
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
    std::intptr_t folder_ = -1;  // POSIX: a descriptor of its folder, for remove
};

}  // namespace ds::plat
