// Paths as Windows hands them to the file system unchanged. Win32 rewrites a
// plain path ("D:\x." opens "D:\x": a trailing dot or space goes from every
// part, "/" becomes "\", the length is capped at 260) but not one in the "\\?\"
// form, so every path the layer gives Win32 goes through long_form first.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ds::plat {

// "\\?\D:\a\b" for "D:\a\b", "D:/a/b", "\\.\D:\a\b", a relative "a\b" or a
// drive-relative "D:a\b" (from the current folders); "\\?\UNC\server\share\a"
// for "\\server\share\a". "." and ".." parts are taken out by the text (as
// Windows does), nothing else: "x." and "s " stay themselves. A path already in
// the "\\?\" form, a device path ("\\.\pipe\p") and one whose last part is a
// DOS device name ("NUL", "con.txt", which Windows means as the device) are
// given as they are.
[[nodiscard]] std::wstring long_form(std::u16string_view path);

// The path without its long-path prefix ("\\?\D:\a" -> "D:\a", "\\?\UNC\s\h" ->
// "\\s\h"), for paths shown or judged by their drive.
[[nodiscard]] std::u16string without_long_prefix(std::u16string_view path);

// The absolute path long_form names, without its prefix ("D:\a\x." for "a\x."
// in "D:\").
[[nodiscard]] std::u16string absolute_path(std::u16string_view path);

// True when Win32 would rewrite the plain text: a part ends in a dot or a blank,
// or the whole is past the old length limit (260).
[[nodiscard]] bool plain_form_rewritten(std::u16string_view path);

// True for "CON", "nul.txt", "COM1", "conout$" ...: names Win32 takes for a device
// in the last part of a plain path.
[[nodiscard]] bool dos_device_name(std::u16string_view name);

// Under Wine: true, and the Linux path a Windows path leads to (wine_get_unix_file_name).
[[nodiscard]] bool running_under_wine();
[[nodiscard]] std::optional<std::u16string> wine_unix_name(std::u16string_view path);

}  // namespace ds::plat
